#pragma once

#include <stdexcept>
#include <string>

// Every failure of the remoting layer: transport, malformed message or stream, server exception.
class ERemotingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bytes of a message or a data stream do not follow the format (truncated, bad length, ...).
class EROFormatError : public ERemotingError {
public:
    using ERemotingError::ERemotingError;
};

// The HTTP exchange failed: no connection, time-out, error status without a message.
class EROTransportError : public ERemotingError {
public:
    using ERemotingError::ERemotingError;
};

// The server answered with an exception message.
class EROServerException : public ERemotingError {
public:
    EROServerException(std::string className, std::string message)
        : ERemotingError(message), FClassName(std::move(className)), FMessage(std::move(message)) {}
    const std::string& ClassName() const { return FClassName; }
    // The server's text, as UTF-8.
    const std::string& Message() const { return FMessage; }

private:
    std::string FClassName;
    std::string FMessage;
};
