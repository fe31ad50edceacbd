#pragma once

// Reading an address into the parts a fetch needs, and the request target and Host value built
// from them.

#include <QByteArray>
#include <QString>
#include <optional>

namespace site {

struct Address {
    QString scheme; // as written
    QString host;   // as written
    int port = 0;
    QString path;  // directory and document, always beginning with "/"
    QString query; // everything after the first "?", as written; may be empty
};

// Backslashes become slashes, a "#" and what follows are dropped. An address without "://" is
// resolved against `last`; a missing host is taken from `last` and stays empty without one.
// Throws UnknownProtocol (no port can be known) and a SocketError for a port out of range.
Address ReadAddress(const QString& text, const std::optional<Address>& last);

// The path, then "?" and the query when the query is not empty. Characters go out as written,
// except control and non-ASCII characters, which are percent-encoded (as UTF-8) so that nothing in
// an address can end the request line or add header lines, and spaces, '"', '<' and '>', which
// strict servers refuse raw in a request target.
QByteArray RequestTarget(const Address& address);

// The host, then ":" and the port when the port is not 80.
QByteArray HostHeaderValue(const Address& address);

bool IsHttps(const Address& address);

} // namespace site
