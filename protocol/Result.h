#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace tw {

/// What went wrong, in a form callers can branch on. One list for both ends
/// of the exchange and for the service's storage, so that a failure keeps its
/// kind as it passes from one layer to the next.
enum class ErrorCode {
    Unknown,
    // The exchange.
    BadAddress,     // the address cannot be carried (scheme, host)
    Connection,     // no connection: refused, unreachable, no route
    NameNotFound,   // the host's name is not known
    Offline,        // the computer has no network connection at all
    ConnectionLost, // the connection broke once the request was on its way
    Timeout,        // the deadline passed
    Secure,         // the secure connection could not be made
    Untrusted,      // the peer's certificate is not trusted
    Cancelled,      // stopped by the caller, or never started
    TooLarge,       // an answer, a request or its chain of redirections outgrew its limit
    Redirected,     // the peer sent the request on to another origin, which is not followed
    BadAnswer,      // an answer that is not what the protocol says
    HttpStatus,     // the peer answered with an error status
    Refused,        // the peer understood and said no (login, parameters, build)
    // Storage.
    NotFound,    // the account, page or calendar is not there
    Exists,      // already there, and may not be made again
    StoreFailed, // the database could not do what was asked
};

struct Error
{
    ErrorCode code = ErrorCode::Unknown;
    std::string message;
};

/// A value or the error that stands in its place. Cheap to move, no
/// exceptions: callers test it (`if (!result)`) before taking the value.
template <class T> class [[nodiscard]] Result
{
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}
    Result(ErrorCode code, std::string message)
        : m_state(std::in_place_index<1>, Error{code, std::move(message)})
    {
    }

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Through get_if, which cannot throw: taking the value of an error is a
    // caller's mistake, caught by the assertion, not an exception to handle.
    T& value() &
    {
        assert(ok());
        return *std::get_if<0>(&m_state);
    }
    const T& value() const&
    {
        assert(ok());
        return *std::get_if<0>(&m_state);
    }
    T&& value() &&
    {
        assert(ok());
        return std::move(*std::get_if<0>(&m_state));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    T valueOr(T fallback) const& { return ok() ? *std::get_if<0>(&m_state) : std::move(fallback); }

    const Error& error() const
    {
        assert(!ok());
        return *std::get_if<1>(&m_state);
    }
    ErrorCode code() const { return ok() ? ErrorCode::Unknown : error().code; }

private:
    std::variant<T, Error> m_state;
};

/// The result of an operation that has no value to hand back.
template <> class [[nodiscard]] Result<void>
{
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_failed(true) {}
    Result(ErrorCode code, std::string message) : m_error{code, std::move(message)}, m_failed(true) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }

    const Error& error() const
    {
        assert(m_failed);
        return m_error;
    }
    ErrorCode code() const { return m_failed ? m_error.code : ErrorCode::Unknown; }

private:
    Error m_error;
    bool m_failed = false;
};

} // namespace tw
