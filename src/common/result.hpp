#pragma once
// Errors travel as values. The message is the text the system shows or sends
// (for example to the page's nbUpdateError), so it is kept verbatim.
//
// A small stand-in for std::expected: g++ 12 has it, but clang 14 (which
// builds the fuzz targets) cannot compile libstdc++'s <expected>. The member
// names follow std::expected so this header can go once clang catches up.

#include <cassert>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace nimbra {

struct Error {
    std::string message;
};

// What `fail` returns; converts to any Result.
struct Failure {
    Error error;
};

[[nodiscard]] inline Failure fail(std::string message) {
    return Failure{Error{std::move(message)}};
}

template <class T>
class [[nodiscard]] Result {
public:
    template <class U = T>
        requires std::is_constructible_v<T, U&&> &&
                 (!std::is_same_v<std::remove_cvref_t<U>, Result>) &&
                 (!std::is_same_v<std::remove_cvref_t<U>, Failure>)
    Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}
    // Passes another result's error on: `return other.error();`.
    Result(Error error)
        requires(!std::is_constructible_v<T, Error>)
        : state_(std::in_place_index<1>, std::move(error)) {}

    [[nodiscard]] bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    [[nodiscard]] T& value() & { assert(has_value()); return std::get<0>(state_); }
    [[nodiscard]] const T& value() const& { assert(has_value()); return std::get<0>(state_); }
    [[nodiscard]] T&& value() && { assert(has_value()); return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    [[nodiscard]] const Error& error() const { assert(!has_value()); return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : error_(std::move(failure.error)) {}
    Result(Error error) : error_(std::move(error)) {}

    [[nodiscard]] bool has_value() const { return !error_.has_value(); }
    explicit operator bool() const { return has_value(); }
    [[nodiscard]] const Error& error() const { assert(error_); return *error_; }

private:
    std::optional<Error> error_;
};

}  // namespace nimbra
