#pragma once

// The window's one HTTP client (IdHTTP1): plain HTTP/1.1 GET over one TCP connection kept from
// fetch to fetch, with the cookies and the last address carried over too.

#include "site/fetch_limits.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace site {

class SiteClient {
public:
    explicit SiteClient(Limits limits = {});
    ~SiteClient();
    SiteClient(const SiteClient&) = delete;
    SiteClient& operator=(const SiteClient&) = delete;

    // Fetches `address` and appends the body of a successful answer to `buffer`, which then holds
    // no room beyond its bytes. `kind` decides the longest body accepted. Throws the errors of
    // site_errors.h; after any of them the client is ready for the next fetch.
    void Get(const QString& address, QByteArray& buffer, BodyKind kind = BodyKind::Page);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace site
