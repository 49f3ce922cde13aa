#pragma once

#include <stdexcept>
#include <string>

// The general exception class of the platform layer: an error that carries a message text only.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& Message) : std::runtime_error(Message) {}
    std::string Message() const { return what(); }
};
