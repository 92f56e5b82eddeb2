#pragma once

#include "DatabaseError.h"

// A row that a provider could not write back: the row was changed by
// someone else, or the server refused the statement.
class UpdateError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
    explicit UpdateError(const DatabaseError& cause) : DatabaseError(cause) {}

    // The provider's text for a row whose all-values WHERE found nothing:
    // what a caller tells "changed by another user" by.
    static QString rowNotFound() { return QStringLiteral("Record not found or changed by another user"); }
};
