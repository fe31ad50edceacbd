#pragma once

// The window's one HTTP client (IdHTTP1): plain HTTP/1.1 GET over one TCP connection kept from
// fetch to fetch, with the cookies and the last address carried over too.

#include "site/fetch_limits.h"

#include <QByteArray>
#include <QString>
#include <functional>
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

    // While a fetch waits on the site, connecting, sending or reading, `hook` is called about
    // every 50 ms, also while a body keeps arriving; the limits keep their moments whatever the
    // hook takes. The hook must not fetch with this client. An empty hook removes it.
    void SetWaitHook(std::function<void()> hook);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace site
