#pragma once

// The one way a fallible operation below app/ reports (docs/architecture.md, "How failures
// travel"): its value, or a failure made of a code of the operation's own enumeration, which
// callers branch on, and a text that says why (UTF-8), for the log or a message.

#include <string>
#include <utility>
#include <variant>

template <typename E> struct TFailure {
    E Code;
    std::string Text;
};

template <typename E> TFailure<E> Failure(E code, std::string text = {}) {
    return {code, std::move(text)};
}

// The value of an operation that gives none.
struct TDone {};

template <typename T, typename E> class [[nodiscard]] TResult {
public:
    TResult(T value) : FState(std::in_place_index<0>, std::move(value)) {}
    TResult(TFailure<E> failure) : FState(std::in_place_index<1>, std::move(failure)) {}

    bool Ok() const { return FState.index() == 0; }
    explicit operator bool() const { return Ok(); }

    // Only when Ok().
    const T& Value() const& { return std::get<0>(FState); }
    T& Value() & { return std::get<0>(FState); }
    T&& Value() && { return std::get<0>(std::move(FState)); }
    const T& operator*() const& { return Value(); }
    const T* operator->() const { return &Value(); }

    // Only when not Ok().
    E Code() const { return std::get<1>(FState).Code; }
    const std::string& Text() const { return std::get<1>(FState).Text; }

private:
    std::variant<T, TFailure<E>> FState;
};
