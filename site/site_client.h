#pragma once

// The window's one HTTP client (IdHTTP1): plain HTTP/1.1 GET over one libcurl easy handle, so the
// connection, the cookies and the last address carry over from one fetch to the next.

#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>

namespace site {

struct Timeouts {
    std::chrono::milliseconds connect{std::chrono::seconds(30)};
    // A read fails when nothing at all arrives for this long.
    std::chrono::milliseconds read{std::chrono::seconds(60)};
};

class SiteClient {
public:
    explicit SiteClient(Timeouts timeouts = {});
    ~SiteClient();
    SiteClient(const SiteClient&) = delete;
    SiteClient& operator=(const SiteClient&) = delete;

    // Fetches `address` and appends the body of a successful answer to `buffer`. Throws the errors
    // of site_errors.h; after any of them the client is ready for the next fetch.
    void Get(const QString& address, QByteArray& buffer);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace site
