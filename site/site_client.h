#pragma once

// The window's one HTTP client (IdHTTP1): plain HTTP/1.1 GET over one TCP connection kept from
// fetch to fetch, with the cookies and the last address carried over too.

#include "site/fetch_limits.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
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
    //
    // The hook may throw (harvest::RunStopped cuts a run's wait): the fetch is then abandoned,
    // its connection closed so that nothing it still owes reaches a later fetch, and the
    // exception leaves Get unchanged. The client is ready for the next fetch.
    void SetWaitHook(std::function<void()> hook);

    // The addresses the caller will fetch next with `kind`, in the order it will ask for them
    // (the pictures of a listing page). The client may send their requests ahead on its one
    // connection and reads each answer when Get asks for that address; a Get of any other
    // address, or of these out of order, drops what is planned. Requests, answers, errors and
    // cookies are exactly those of fetching one address at a time.
    void PlanAhead(const QStringList& addresses, BodyKind kind);
    // Forgets what is planned; a connection with answers still owed is closed, so none reaches
    // a later fetch.
    void DropPlan();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace site
