#pragma once

// --store changes: history that grows with changes, not with runs. A record is stored only when
// its code is new or its name, price or picture bytes differ from the code's latest record; every
// completed run of a page still records which codes it listed, in a small table beside the run
// log that holds no picture bytes:
//
//   CREATE TABLE harvest_seen (
//       listing_address TEXT NOT NULL,
//       code TEXT NOT NULL,
//       first_run INTEGER NOT NULL,   -- the first run of the page that listed the code ...
//       last_run INTEGER NOT NULL,    -- ... and the last, without a run between that did not
//       PRIMARY KEY (listing_address, code, first_run)) WITHOUT ROWID;
//
// One row a stretch of runs, so it grows with codes coming and going, not with runs: a code that
// was not listed by a run of its page gets a new row when it comes back. The code's latest
// record is the one the catalogue held when the harvest began, compared field by field and byte
// by byte with the row's record.

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace store {
class Table;
namespace sqlite {
class Statement;
}
} // namespace store

namespace katalog_harvest {

class StoreChanges {
public:
    StoreChanges();
    ~StoreChanges();
    StoreChanges(const StoreChanges&) = delete;
    StoreChanges& operator=(const StoreChanges&) = delete;

    // Whether the pending record of `table` is to be stored; notes its code as listed either way.
    bool Keep(store::Table& table);
    // Starts a page: no code listed yet.
    void NewPage() { listed_.clear(); }
    // Notes the pending record's code as listed, and stores it (--store all).
    bool Note(store::Table& table);
    // Records the codes the page listed under its run `runId`, in one transaction; false when
    // the catalogue would not take them.
    bool RecordListed(store::Table& table, qint64 runId, const QString& listingAddress);
    // The codes the previous whole run of the page listed (harvest_seen when the catalogue keeps
    // it, else the records that run stored) that this run did not, sorted; before RecordListed.
    QStringList Vanished(store::Table& table, qint64 runId, const QString& listingAddress) const;

private:
    void Load(store::Table& table);

    bool loaded_ = false;
    QHash<QString, qint64> latest_;                    // code -> rowid of its latest record
    std::unique_ptr<store::sqlite::Statement> values_; // a record's values by its rowid
    QSet<QString> listed_;
};

} // namespace katalog_harvest
