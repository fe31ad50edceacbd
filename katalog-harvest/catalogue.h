#pragma once

#include "store/connection.h"
#include "store/table.h"

#include <QString>

namespace katalog_harvest {

// The catalogue a harvest stores into, opened through the store as the window opens it (WAL,
// busy timeout, shared with windows and other harvests) and checked before any page is fetched:
// a file, a database with the table katalog and its five columns, writable.
class Catalogue {
public:
    enum class Use { Harvest, Read };
    // Throws cli::Error: NoCatalogue, NotACatalogue, or ReadOnly when it is to be harvested
    // into. The stop, when given, interrupts the statement that runs when it comes, the
    // opening's reads included; it must outlive the catalogue.
    explicit Catalogue(const QString& path, Use use = Use::Harvest,
                       const store::StopRequest* stop = nullptr);
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    store::Connection& Connection() { return connection_; }
    store::Table& Table() { return table_; }

private:
    store::Connection connection_;
    store::Table table_;
};

} // namespace katalog_harvest
