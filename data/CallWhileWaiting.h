#pragma once

#include <stdexcept>

// A call on an attachment whose call is still waiting for its answer: a
// fault of the program, never of the database. Nothing of it was sent, and
// the waiting call goes on untouched.
class CallWhileWaiting : public std::logic_error {
public:
    CallWhileWaiting();
};
