/*
 * Gives the site client's exceptions their message texts. The constructors without arguments pass
 * a fixed text to the base class, while socket and body-size errors assemble theirs from a number
 * and a template first. The helpers in the unnamed namespace return finished strings, so each
 * message is complete before the base class is built and does not change afterwards.
 */
#include "site/site_errors.h"

#include <algorithm>
#include <array>
#include <utility>

namespace site {

namespace {

constexpr const char* kIOHandlerPropInvalidMessage = "IOHandler value is not valid";
constexpr const char* kUnknownProtocolMessage = "Unknown Protocol";
constexpr const char* kConnClosedGracefullyMessage = "Connection Closed Gracefully.";
constexpr const char* kMaxLineLengthMessage = "Max line length exceeded.";
// The size is literal text here, unlike the body limits below, so a changed head cap needs this
// line changed by hand.
constexpr const char* kMaxHeadSizeMessage = "Max header size of 300 KiB exceeded.";
constexpr const char* kNotHttpMessage =
    "Not an HTTP answer: its first line does not begin with HTTP/ and a version.";
// The limit goes in as "256 MiB".
constexpr const char* kMaxPageSizeMessage = "Max page size of %1 exceeded.";
constexpr const char* kMaxPictureSizeMessage = "Max picture size of %1 exceeded.";
// "Socket Error # %d" CR LF "%s"
constexpr const char* kSocketErrorPrefix = "Socket Error # ";
constexpr const char* kSocketErrorSeparator = "\r\n";

// The one table of socket error numbers and their texts.
constexpr std::array<std::pair<int, const char*>, 11> kSocketErrorTexts{{
    {kAddressNotAvailable, "Cannot assign requested address."},
    {kNetworkDown, "Network is down."},
    {kNetworkUnreachable, "Network is unreachable."},
    {kNetworkReset, "Net dropped connection or reset."},
    {kConnectionAborted, "Software caused connection abort."},
    {kConnectionReset, "Connection reset by peer."},
    {kConnectionTimedOut, "Connection timed out."},
    {kConnectionRefused, "Connection refused."},
    {kHostDown, "Host is down."},
    {kHostUnreachable, "No route to host."},
    {kHostNotFound, "Host not found."},
}};

std::string SocketMessage(int number, const std::string& text) {
    return kSocketErrorPrefix + std::to_string(number) + kSocketErrorSeparator + text;
}

// Uses the largest unit that divides the count exactly, so the text never rounds: 268435456 gives
// "256 MiB", 307200 gives "300 KiB", and 1536 stays "1536 bytes". Zero divides evenly by
// everything, so the checks for a positive count make it "0 bytes" rather than "0 MiB".
std::string SizeText(std::int64_t bytes) {
    if (bytes > 0 && bytes % (1 << 20) == 0) {
        return std::to_string(bytes >> 20) + " MiB";
    }
    if (bytes > 0 && bytes % (1 << 10) == 0) {
        return std::to_string(bytes >> 10) + " KiB";
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string MaxBodySizeMessage(bool picture, std::int64_t limit) {
    std::string message = picture ? kMaxPictureSizeMessage : kMaxPageSizeMessage;
    // Both templates must keep their "%1": without it find returns npos and replace throws
    // std::out_of_range instead of the message being built.
    message.replace(message.find("%1"), 2, SizeText(limit));
    return message;
}

} // namespace

MaxBodySizeExceeded::MaxBodySizeExceeded(bool picture, std::int64_t limit)
    : Error(MaxBodySizeMessage(picture, limit)), limit_(limit) {}

IOHandlerPropInvalid::IOHandlerPropInvalid() : Error(kIOHandlerPropInvalidMessage) {}
UnknownProtocol::UnknownProtocol() : Error(kUnknownProtocolMessage) {}
HostRequired::HostRequired() : Error(std::string()) {}
ConnClosedGracefully::ConnClosedGracefully() : Error(kConnClosedGracefullyMessage) {}
ReadLnMaxLineLengthExceeded::ReadLnMaxLineLengthExceeded() : Error(kMaxLineLengthMessage) {}
MaxHeadSizeExceeded::MaxHeadSizeExceeded() : Error(kMaxHeadSizeMessage) {}
NotHttpAnswer::NotHttpAnswer() : Error(kNotHttpMessage) {}

// Takes the text as given, without consulting the table, so a number outside it can carry its own
// wording.
SocketError::SocketError(int lastError, const std::string& text)
    : Error(SocketMessage(lastError, text)), lastError_(lastError) {}

SocketError SocketError::FromNumber(int lastError) {
    for (const auto& [number, text] : kSocketErrorTexts) {
        if (number == lastError) {
            return SocketError(lastError, text);
        }
    }
    // An unlisted number still yields an error that keeps the number, in the message and in
    // LastError().
    return SocketError(lastError, "Unknown socket error.");
}

bool SocketError::Lists(int lastError) {
    return std::any_of(kSocketErrorTexts.begin(), kSocketErrorTexts.end(),
                       [lastError](const auto& entry) { return entry.first == lastError; });
}

} // namespace site
