#include "InvalidInput.h"

// Makes the UTF-8 bytes once, so what() can return a pointer that lasts as long as the error;
// message_ is declared first and so is filled before it is converted.
InvalidInput::InvalidInput(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
