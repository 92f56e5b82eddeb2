#pragma once

#include <stdexcept>
#include <string>

// Raised by Registry when a value cannot be read as asked, for instance a
// number where a text was expected. The message is for the operator.
class RegistryError : public std::runtime_error {
public:
    explicit RegistryError(const std::string& message) : std::runtime_error(message) {}
};
