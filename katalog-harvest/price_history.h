#pragma once

#include "store/sqlite.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace store {
class Table;
}

namespace katalog_harvest {

// What a page's records brought, each compared with the previous record of its code (the one of
// the same CODE with the next lower rowid): a record without one is a new code, one whose cost
// differs from it a changed price.
struct PriceChange {
    QString code;
    QVariant before;
    QVariant now;
};
struct PageCounts {
    int records = 0;
    int newCodes = 0;
    int pricesChanged = 0;
    // What the counts count, in storage order, for the change report.
    QStringList newCodeList = {};
    QList<PriceChange> priceChanges = {};
};

// The last record of every code in a catalogue, kept up to date while a harvest stores records:
// learnt from the open table's snapshot, then from each record the table stores and from every
// record others stored in between (read by rowid, so two programs harvesting into one catalogue
// count each other's records too). Records others delete are not noticed.
class PriceHistory {
public:
    // `table` must be open and stay open while this lives.
    explicit PriceHistory(store::Table& table);
    ~PriceHistory();
    PriceHistory(const PriceHistory&) = delete;
    PriceHistory& operator=(const PriceHistory&) = delete;

    // The stored row `row` of the table's snapshot, just stored by the table: counted.
    void Stored(int row);
    // The counts since the last call.
    PageCounts Take();

private:
    struct Last {
        qint64 rowid = 0;
        QVariant cost;
    };
    // Learns a record; false when an earlier one of its code was known, with `previous` its cost.
    bool Learn(const QString& code, qint64 rowid, const QVariant& cost, QVariant& previous);
    void CatchUp(qint64 below);

    store::Table& table_;
    int codeColumn_ = -1;
    int costColumn_ = -1;
    QHash<QString, Last> last_;
    qint64 seen_ = 0;                  // every record up to this rowid is known
    store::sqlite::Statement between_; // the records from one rowid to another
    PageCounts counts_;
};

// Whether two costs differ: numbers by value, null only from null, other values as they are.
bool CostChanged(const QVariant& before, const QVariant& now);

} // namespace katalog_harvest
