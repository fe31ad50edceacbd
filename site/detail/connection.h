#pragma once

// The one connection to the site and what has passed over it: where it goes, the answers it has
// served, whether the last of them keeps it open, the picture it checks the pairing with, and
// the bytes read from it that no answer has taken yet. Everything here is about this connection
// alone and is forgotten with it; what outlives a connection is the host's habits.

#include "site/detail/address.h"
#include "site/detail/host_habits.h"
#include "site/detail/pairing_check.h"
#include "site/detail/transport.h"

#include <QString>
#include <chrono>
#include <cstddef>
#include <vector>

namespace site {

// The bytes read from the connection that no answer has taken yet: the start of the answers that
// follow the one just read, when requests went ahead.
class Inbox {
public:
    // Bytes taken from the socket at a time: all that is ever read ahead of what an answer has
    // taken.
    static constexpr std::size_t kReadSize = 64 * 1024;

    Inbox() : bytes_(kReadSize) {}
    bool Empty() const { return begin_ == end_; }
    const char* Data() const { return bytes_.data() + begin_; }
    std::size_t Size() const { return end_ - begin_; }
    void Consume(std::size_t count) { begin_ += count; }
    void Clear() { begin_ = end_ = 0; }
    // Room for one read; only while empty.
    char* Room() { return bytes_.data(); }
    std::size_t RoomSize() const { return bytes_.size(); }
    void Filled(std::size_t count) {
        begin_ = 0;
        end_ = count;
    }

private:
    std::vector<char> bytes_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

class Connection {
public:
    explicit Connection(WaitSlices& slices) : transport_(slices) {}

    // Forgets the open connection, if any, and connects to `address`'s host and port.
    void Open(const Address& address, std::chrono::milliseconds timeout);
    // Closes it and forgets all that passed over it.
    void Forget();

    // The open connection, if any, goes to `address`'s host and port.
    bool GoesTo(const Address& address) const;
    HostKey Key() const { return {host_.toLower(), port_}; }

    // An answer was read to its end on it: `ahead` when it was asked ahead (a check's always is),
    // `persists` when it keeps the connection open by the protocol's rule.
    void Served(bool ahead, bool persists);
    std::size_t Served() const { return served_; }
    bool AnyServedAhead() const { return servedAhead_ > 0; }
    bool Persists() const { return persists_; }

    Transport& Wire() { return transport_; }
    PairingCheck& Pairing() { return pairing_; }
    Inbox& Unread() { return inbox_; }

private:
    Transport transport_;
    PairingCheck pairing_;
    Inbox inbox_;
    QString host_;
    int port_ = 0;
    std::size_t served_ = 0;      // answers read to their end, checks' included
    std::size_t servedAhead_ = 0; // of them, those asked ahead
    bool persists_ = false;       // the last of them keeps the connection open
};

} // namespace site
