#pragma once

#include "DatabaseError.h"

// A row that a provider could not write back: the row was changed by
// someone else, or the server refused the statement.
class UpdateError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
    explicit UpdateError(const DatabaseError& cause) : DatabaseError(cause) {}
};
