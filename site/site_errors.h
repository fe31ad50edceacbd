#pragma once

// The site client's failures. what() is exactly the text the user sees (UTF-8); numbers ride along.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace site {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The site answered with a failing status; the message is its status line as received.
class ProtocolError : public Error {
public:
    ProtocolError(const std::string& statusLine, int errorCode, std::string retryAfter = {})
        : Error(statusLine), errorCode_(errorCode), retryAfter_(std::move(retryAfter)) {}
    int ErrorCode() const { return errorCode_; }
    // The answer's Retry-After header as sent (seconds or a date), empty without one.
    const std::string& RetryAfter() const { return retryAfter_; }

private:
    int errorCode_;
    std::string retryAfter_;
};

// There is no TLS layer: an https address cannot be fetched.
class IOHandlerPropInvalid : public Error {
public:
    IOHandlerPropInvalid();
};

class UnknownProtocol : public Error {
public:
    UnknownProtocol();
};

// The address names no host and no earlier fetch left one; the message is empty.
class HostRequired : public Error {
public:
    HostRequired();
};

// "Socket Error # <number>" CR LF "<text>".
class SocketError : public Error {
public:
    SocketError(int lastError, const std::string& text);
    int LastError() const { return lastError_; }

    // The listed socket errors by number, with their texts.
    static SocketError FromNumber(int lastError);
    // Whether `lastError` is one of the listed numbers.
    static bool Lists(int lastError);

private:
    int lastError_;
};

// The socket error numbers the client raises; SocketError::FromNumber gives each its text.
inline constexpr int kAddressNotAvailable = 10049; // a port that is not a number from 1 to 65535
inline constexpr int kNetworkDown = 10050;
inline constexpr int kNetworkUnreachable = 10051;
inline constexpr int kNetworkReset = 10052;
inline constexpr int kConnectionAborted = 10053; // also: an answer that cannot be read to its end
inline constexpr int kConnectionReset = 10054;
inline constexpr int kConnectionTimedOut = 10060;
inline constexpr int kConnectionRefused = 10061;
inline constexpr int kHostDown = 10064;
inline constexpr int kHostUnreachable = 10065;
inline constexpr int kHostNotFound = 11001;

// The site closed the connection while a status line or a chunk was awaited.
class ConnClosedGracefully : public Error {
public:
    ConnClosedGracefully();
};

// A status, header or chunk-size line longer than the line limit.
class ReadLnMaxLineLengthExceeded : public Error {
public:
    ReadLnMaxLineLengthExceeded();
};

// The heads of one answer, its chunked trailer included, longer than the head cap.
class MaxHeadSizeExceeded : public Error {
public:
    MaxHeadSizeExceeded();
};

// The answer's first line does not begin with "HTTP/" and a version.
class NotHttpAnswer : public Error {
public:
    NotHttpAnswer();
};

// A body longer than the limit of its kind of fetch; the message names the limit.
class MaxBodySizeExceeded : public Error {
public:
    MaxBodySizeExceeded(bool picture, std::int64_t limit);
    std::int64_t Limit() const { return limit_; }

private:
    std::int64_t limit_;
};

} // namespace site
