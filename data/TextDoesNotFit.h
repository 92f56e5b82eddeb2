#pragma once

#include "DatabaseError.h"

// Typed text that the column it is compared with cannot hold: a character
// outside the column's character set, or more characters than it has. No
// row can hold such a value.
class TextDoesNotFit : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};
