#pragma once
// Errors travel as values. An error carries its kind, the message the system
// shows or sends (for example to the page's nbUpdateError), kept verbatim,
// and a diagnostic context that callers add on the way up. The context never
// reaches the page: only describe(), for logs, joins the two.
//
// A small stand-in for std::expected: g++ 12 has it, but clang 14 (which
// builds the fuzz targets) cannot compile libstdc++'s <expected>. The member
// names follow std::expected so this header can go once clang catches up.

#include <cassert>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace nimbra {

// What went wrong, for code that must tell failures apart (tests, retries,
// what to log) without reading their text.
enum class ErrorKind {
    // None of the others: out of memory, a thread that could not start, a
    // test double's made-up failure. The kind of a plain `fail(message)`, so
    // that code written without kinds keeps compiling and says so honestly.
    other,
    // Text or data given to us is malformed: configuration, a manifest, a
    // signature's encoding, an archive, an argument.
    invalid_input,
    // Something looked for is not there: a file, a window, a platform entry,
    // the installer inside an archive.
    not_found,
    // The local system failed a file, folder, socket or bus operation.
    io,
    // Talking to a remote server failed: no connection, TLS, an HTTP status
    // outside 2xx, a transfer cut short.
    network,
    // Well-formed input that a safety check turned down: a signature that
    // does not vouch for the package (another algorithm, key or bytes), an
    // archive entry that would land outside its folder, a folder that is
    // not private to the user.
    refused,
    // This system or build cannot do it: an unknown OS or architecture,
    // installers on a system that cannot start them.
    unsupported,
};

// The kind's name as written above ("not_found"), for logs and test output.
[[nodiscard]] constexpr std::string_view kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::other: return "other";
        case ErrorKind::invalid_input: return "invalid_input";
        case ErrorKind::not_found: return "not_found";
        case ErrorKind::io: return "io";
        case ErrorKind::network: return "network";
        case ErrorKind::refused: return "refused";
        case ErrorKind::unsupported: return "unsupported";
    }
    return "other";
}

// A missing file or folder is not_found; every other system error is io.
[[nodiscard]] inline ErrorKind kind_of(std::error_code code) {
    if (code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory)
        return ErrorKind::not_found;
    return ErrorKind::io;
}
// The same for an errno value.
[[nodiscard]] inline ErrorKind kind_of_errno(int value) {
    return kind_of(std::error_code(value, std::generic_category()));
}

struct Error {
    ErrorKind kind = ErrorKind::other;
    std::string message;  // verbatim: what the page or the user is told
    std::string context;  // diagnostics only, outermost first: "doing x: doing y"

    // The context, then the message: "doing x: doing y: message". Just the
    // message when nothing added context.
    [[nodiscard]] std::string describe() const { return context.empty() ? message : context + ": " + message; }
};

// What `fail` returns; converts to any Result.
struct Failure {
    Error error;
};

[[nodiscard]] inline Failure fail(ErrorKind kind, std::string message) {
    return Failure{Error{kind, std::move(message), {}}};
}
[[nodiscard]] inline Failure fail(std::string message) { return fail(ErrorKind::other, std::move(message)); }
// The system's own text for `code`, of the kind kind_of tells.
[[nodiscard]] inline Failure fail(std::error_code code) { return fail(kind_of(code), code.message()); }

// Adds what the caller was doing in front of the error's context; the kind
// and the message stay as they are.
[[nodiscard]] inline Error with_context(Error error, std::string_view doing) {
    error.context = error.context.empty() ? std::string(doing) : std::string(doing) + ": " + error.context;
    return error;
}

template <class T>
class [[nodiscard]] Result {
public:
    template <class U = T>
        requires std::is_constructible_v<T, U&&> &&
                 (!std::is_same_v<std::remove_cvref_t<U>, Result>) &&
                 (!std::is_same_v<std::remove_cvref_t<U>, Failure>)
    Result(U&& value)  // NOLINT(bugprone-forwarding-reference-overload): clang-tidy 14 doesn't read the requires clause, which keeps Result out
        : state_(std::in_place_index<0>, std::forward<U>(value)) {}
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

    [[nodiscard]] const Error& error() const& { assert(!has_value()); return std::get<1>(state_); }
    [[nodiscard]] Error&& error() && { assert(!has_value()); return std::get<1>(std::move(state_)); }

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
    [[nodiscard]] const Error& error() const& { assert(error_); return *error_; }
    [[nodiscard]] Error&& error() && { assert(error_); return std::move(*error_); }

private:
    std::optional<Error> error_;
};

// with_context for a whole result: a value passes through untouched.
template <class T>
[[nodiscard]] Result<T> with_context(Result<T> result, std::string_view doing) {
    if (result) return result;
    return with_context(std::move(result).error(), doing);
}

}  // namespace nimbra

// Propagation, since C++ has no `?` operator. Both return the failed
// result's error, unchanged, from the enclosing function (whose return type
// must be a Result); a macro because only a macro can return from its caller.
//
//   NIMBRA_TRY(auto folder, create_work_folder(...));   // declares `folder`
//   NIMBRA_TRY(value.year, reader.digits(4));           // assigns to it
//   NIMBRA_TRY_VOID(reader.expect('-'));                // no value, or none needed
//
// NIMBRA_TRY expands to several statements and declares a hidden variable
// named after the line, so: one per line, and inside braces when it is the
// body of an if or a loop (without them it does not compile). The expression
// may contain commas.
#define NIMBRA_TRY(target, ...) NIMBRA_TRY_WITH_(NIMBRA_TRY_NAME_(nimbra_try_, __LINE__), target, __VA_ARGS__)
#define NIMBRA_TRY_VOID(...)                                                                 \
    do {                                                                                     \
        if (auto nimbra_try_result_ = (__VA_ARGS__); !nimbra_try_result_)                    \
            return std::move(nimbra_try_result_).error();                                    \
    } while (false)

#define NIMBRA_TRY_NAME_(prefix, line) NIMBRA_TRY_JOIN_(prefix, line)
#define NIMBRA_TRY_JOIN_(prefix, line) prefix##line
#define NIMBRA_TRY_WITH_(hidden, target, ...)          \
    auto hidden = (__VA_ARGS__);                       \
    if (!hidden) return std::move(hidden).error();     \
    target = std::move(*hidden)
