/*
 * Decides from the exception that ended a fetch whether the page is tried again and after how
 * long. RetryPause sorts the error by its type; for a 429 or 503 it asks RetryAfterPause to read
 * the answer's header first and falls back on its own doubling pause. Both results pass through
 * Bounded.
 */
#include "katalog-harvest/retry.h"

#include "site/site_errors.h"

#include <QString>
#include <algorithm>

namespace katalog_harvest {
namespace {

constexpr int kTooManyRequests = 429;
constexpr int kServiceUnavailable = 503;

// A date already past gives a negative pause, which becomes 0.
std::chrono::milliseconds Bounded(std::chrono::milliseconds pause) {
    return std::clamp<std::chrono::milliseconds>(pause, std::chrono::milliseconds(0),
                                                 kRetryPauseLimit);
}

} // namespace

std::optional<std::chrono::milliseconds> RetryAfterPause(const std::string& value,
                                                         const QDateTime& now) {
    const QString text = QString::fromLatin1(value).trimmed();
    bool number = false;
    const qlonglong seconds = text.toLongLong(&number);
    if (number && !text.startsWith(u'+') && !text.startsWith(u'-')) {
        // Cut to a day first, since turning a huge number of seconds into milliseconds could
        // overflow; Bounded then lowers it to 120 s.
        return Bounded(std::chrono::seconds(std::min<qlonglong>(seconds, 86400)));
    }
    // HTTP's date (RFC 9110 section 5.6.7) ends in "GMT", which Qt's RFC 2822 reading takes as
    // "+0000" only.
    QString date822 = text;
    if (date822.endsWith(u" GMT")) {
        // Only the three letters go; the space before them stays for the offset.
        date822.chop(3);
        date822 += u"+0000";
    }
    const QDateTime date = QDateTime::fromString(date822, Qt::RFC2822Date);
    if (!date.isValid()) {
        return std::nullopt;
    }
    return Bounded(std::chrono::milliseconds(now.msecsTo(date)));
}

std::optional<std::chrono::milliseconds> RetryPause(const std::exception& error, int attempt) {
    // Attempt 0 gives 2 s and 5 gives 64 s; 6 would give 128 s and is cut to 120 s.
    const std::chrono::milliseconds growing =
        Bounded(std::chrono::milliseconds(kFirstRetryPause) * (qint64(1) << std::min(attempt, 10)));
    if (const auto* socket = dynamic_cast<const site::SocketError*>(&error)) {
        if (socket->LastError() == site::kConnectionTimedOut ||
            socket->LastError() == site::kConnectionRefused) {
            return growing;
        }
        return std::nullopt;
    }
    if (const auto* status = dynamic_cast<const site::ProtocolError*>(&error)) {
        if (status->ErrorCode() != kTooManyRequests && status->ErrorCode() != kServiceUnavailable) {
            return std::nullopt;
        }
        if (!status->RetryAfter().empty()) {
            if (const auto pause =
                    RetryAfterPause(status->RetryAfter(), QDateTime::currentDateTimeUtc())) {
                return pause;
            }
        }
        return growing;
    }
    return std::nullopt;
}

} // namespace katalog_harvest
