/*
 * Opens, identifies and drops the one connection, and keeps the tally of answers it has served.
 * Open always starts from Forget, so no unread bytes or counts pass from one connection to the
 * next.
 */
#include "site/detail/connection.h"

namespace site {

void Connection::Open(const Address& address, std::chrono::milliseconds timeout) {
    Forget();
    const bool loopbackName = address.host.compare(u"localhost", Qt::CaseInsensitive) == 0;
    transport_.Open(loopbackName ? QByteArray("127.0.0.1") : address.host.toLatin1(), address.port,
                    timeout);
    host_ = address.host;
    port_ = address.port;
}

void Connection::Forget() {
    transport_.Close();
    inbox_.Clear();
    served_ = 0;
    servedAhead_ = 0;
    persists_ = false;
    pairing_.Forget();
}

// Forget leaves `host_` and `port_` in place, so a match alone does not show that the connection
// is open.
bool Connection::GoesTo(const Address& address) const {
    return address.host.compare(host_, Qt::CaseInsensitive) == 0 && address.port == port_;
}

void Connection::Served(bool ahead, bool persists) {
    ++served_;
    servedAhead_ += ahead ? 1 : 0;
    persists_ = persists;
}

} // namespace site
