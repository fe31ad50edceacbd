/*
 * Compares each harvested record with the latest one of its code, and logs for each page which
 * runs listed which codes. The first Keep loads the map from code to rowid; Keep and Note both
 * gather codes in listed_, which Vanished and RecordListed read when the page is done. NewPage
 * empties listed_ between pages, while latest_ and the prepared statement in values_ last as long
 * as the object.
 */
#include "katalog-harvest/store_changes.h"

#include "katalog-harvest/price_history.h"
#include "store/katalog_columns.h"
#include "store/sqlite.h"
#include "store/table.h"

#include <cstring>

using namespace Qt::StringLiterals;

namespace katalog_harvest {
namespace {

namespace sqlite = store::sqlite;

const char* const kSeenTable =
    "CREATE TABLE IF NOT EXISTS harvest_seen (listing_address TEXT NOT NULL, code TEXT NOT NULL, "
    "first_run INTEGER NOT NULL, last_run INTEGER NOT NULL, PRIMARY KEY (listing_address, code, "
    "first_run)) WITHOUT ROWID";
const char* const kPreviousRun =
    "SELECT max(last_run) FROM harvest_seen WHERE listing_address = ?1 AND last_run < ?2";
// Extends only a stretch that reached the page's previous noted run; one that ended earlier stays
// closed.
const char* const kGoOn = "UPDATE harvest_seen SET last_run = ?4 WHERE listing_address = ?1 AND "
                          "code = ?2 AND last_run = ?3";
const char* const kStart =
    "INSERT OR IGNORE INTO harvest_seen (listing_address, code, first_run, last_run) VALUES (?1, "
    "?2, ?3, ?3)";
// The latest record of each code, by its rowid; its values are read when its row comes, so that
// only the pictures of the codes listed are read, once each.
const char* const kLatestRows = "SELECT CODE, max(rowid) FROM katalog GROUP BY CODE";
const char* const kValuesOf = "SELECT name_tovara, cost, foto FROM katalog WHERE rowid = ?1";

// A value as the store reads it, bytes compared as the text they spell, as a name or cost the
// harvest stores is.
QVariant Value(const sqlite::Statement& statement, int column) {
    const QVariant value = statement.Column(column);
    if (value.typeId() == QMetaType::QByteArray) {
        return QVariant(QString::fromUtf8(*static_cast<const QByteArray*>(value.constData())));
    }
    return value;
}

// toString makes an empty string of a null, so the isNull test keeps a missing name apart from an
// empty one.
bool SameName(const QVariant& a, const QVariant& b) {
    return a.isNull() == b.isNull() && a.toString() == b.toString();
}

} // namespace

// Defined here because the header only declares sqlite::Statement, and the unique_ptr needs the
// whole type to delete it.
StoreChanges::StoreChanges() = default;
StoreChanges::~StoreChanges() = default;

void StoreChanges::Load(store::Table& table) {
    // Set before the handle is looked at, so loading is tried once; with nothing loaded, Keep
    // answers true for every record.
    loaded_ = true;
    sqlite3* db = table.Handle();
    if (db == nullptr) {
        return;
    }
    sqlite::Statement rows = sqlite::Statement::TryPrepare(db, kLatestRows);
    while (rows && rows.TryStep() == sqlite::kRow) {
        // GROUP BY puts the records without a code in a group of their own, which is left out.
        if (!rows.IsNull(0)) {
            latest_.insert(rows.Text(0), rows.Int64(1));
        }
    }
    values_ = std::make_unique<sqlite::Statement>(sqlite::Statement::TryPrepare(db, kValuesOf));
}

bool StoreChanges::Keep(store::Table& table) {
    if (!loaded_) {
        Load(table);
    }
    const QVariant code = table.FieldByName(store::katalog::CODE).AsVariant();
    if (code.isNull()) {
        return true; // a row without a code has no history to compare with
    }
    const QString key = code.toString();
    listed_.insert(key);
    // Stored from now on: a second row of the code on the page is compared with nothing.
    const qint64 rowid = latest_.take(key);
    // Whatever cannot be compared is stored: a code without an earlier record (take gives 0), a
    // statement that did not prepare, or one that belongs to another database handle.
    if (rowid == 0 || !values_ || !*values_ || values_->Handle() != table.Handle()) {
        return true;
    }
    sqlite::Statement& values = *values_;
    bool same = false;
    if (values.TryBind(1, rowid) == sqlite::kOk && values.TryStep() == sqlite::kRow) {
        same = SameName(Value(values, 0),
                        table.FieldByName(store::katalog::name_tovara).AsVariant()) &&
               !CostChanged(Value(values, 1), table.FieldByName(store::katalog::cost).AsVariant());
        if (same) {
            // The bytes themselves, read from the file as the engine holds them.
            const QByteArray now =
                table.FieldByName(store::katalog::foto).AsVariant().toByteArray();
            const std::string_view before = values.Bytes(2);
            // Equal sizes keep memcmp within both buffers, and two empty pictures match without
            // it, as their data pointers may be null.
            same =
                qsizetype(before.size()) == now.size() &&
                (before.empty() || std::memcmp(before.data(), now.constData(), before.size()) == 0);
        }
    }
    // Only after the comparison, because the bytes in `before` belong to the statement's current
    // row. Without the reset the next bind would fail and the read would stay open.
    values_->Reset();
    // An unchanged record leaves the stored one as the latest, so its entry goes back for the next
    // row of the code. After a change the entry stays out, and later rows of the code are stored
    // uncompared.
    if (same) {
        latest_.insert(key, rowid);
    }
    return !same;
}

bool StoreChanges::Note(store::Table& table) {
    const QVariant code = table.FieldByName(store::katalog::CODE).AsVariant();
    if (!code.isNull()) {
        listed_.insert(code.toString());
    }
    return true;
}

// If run 5 listed A and B and run 7 lists only A, the result is B. RecordListed must come later:
// it moves the last_run of continuing codes to 7, and with no code gone the query would then
// settle on an older run and report codes that vanished long ago.
QStringList StoreChanges::Vanished(store::Table& table, qint64 runId,
                                   const QString& listingAddress) const {
    QStringList vanished;
    sqlite3* db = table.Handle();
    if (db == nullptr || runId == 0) {
        return vanished;
    }
    // The previous run of the page that noted its codes, else the previous completed run's
    // records.
    sqlite::Statement before = sqlite::Statement::TryPrepare(
        db, "SELECT code FROM harvest_seen WHERE listing_address = ?1 AND last_run = (SELECT "
            "max(last_run) FROM harvest_seen WHERE listing_address = ?1 AND last_run < ?2)");
    // The prepare fails when the catalogue has no harvest_seen. A table that exists but holds no
    // earlier run of the page gives no rows, and so an empty list.
    if (!before) {
        before = sqlite::Statement::TryPrepare(
            db, "SELECT k.CODE FROM harvest_record r JOIN katalog k ON k.rowid = r.record_id "
                "WHERE r.run_id = (SELECT max(run_id) FROM harvest_run WHERE listing_address = ?1 "
                "AND run_id < ?2 AND outcome = 'completed')");
    }
    if (!before || before.TryBind(1, listingAddress) != sqlite::kOk ||
        before.TryBind(2, runId) != sqlite::kOk) {
        return vanished;
    }
    // A set, because the run log can hold several records of one code; the sort below gives the
    // list a fixed order.
    QSet<QString> gone;
    while (before.TryStep() == sqlite::kRow) {
        if (!before.IsNull(0)) {
            const QString code = before.Text(0);
            if (!listed_.contains(code)) {
                gone.insert(code);
            }
        }
    }
    vanished = QStringList(gone.begin(), gone.end());
    vanished.sort();
    return vanished;
}

bool StoreChanges::RecordListed(store::Table& table, qint64 runId, const QString& listingAddress) {
    sqlite3* db = table.Handle();
    if (db == nullptr || runId == 0) {
        return false;
    }
    // Immediate takes the write lock at once, so no other writer can change the previous run
    // between reading it and extending its stretches.
    sqlite::Transaction transaction(db, sqlite::TransactionKind::Immediate);
    if (transaction.TryBegin() != sqlite::kOk || sqlite::TryExec(db, kSeenTable) != sqlite::kOk) {
        return false;
    }
    qint64 previous = 0;
    {
        sqlite::Statement before = sqlite::Statement::TryPrepare(db, kPreviousRun);
        if (!before || before.TryBind(1, listingAddress) != sqlite::kOk ||
            before.TryBind(2, runId) != sqlite::kOk) {
            return false;
        }
        if (before.TryStep() == sqlite::kRow) {
            // max() over no rows still yields one row, a NULL read as 0. No stretch ends at run 0,
            // which is refused above, so on a first run every code starts a new one.
            previous = before.Int64(0);
        }
    }
    sqlite::Statement goOn = sqlite::Statement::TryPrepare(db, kGoOn);
    sqlite::Statement start = sqlite::Statement::TryPrepare(db, kStart);
    if (!goOn || !start) {
        return false;
    }
    // With previous run 5 and this run 7, a stretch 2 to 5 becomes 2 to 7, while a code last
    // listed in run 3 gets a new row 7 to 7.
    for (const QString& code : listed_) {
        goOn.TryBind(1, listingAddress);
        goOn.TryBind(2, code);
        goOn.TryBind(3, previous);
        goOn.TryBind(4, runId);
        if (goOn.TryStepToEnd() != sqlite::kDone) {
            return false;
        }
        goOn.Reset();
        // Counts the rows of the UPDATE just run, so it must be read before another statement
        // writes; 0 means there was no stretch to extend.
        if (sqlite::Changes(db) == 0) {
            start.TryBind(1, listingAddress);
            start.TryBind(2, code);
            start.TryBind(3, runId);
            if (start.TryStepToEnd() != sqlite::kDone) {
                return false;
            }
            start.Reset();
        }
    }
    return transaction.TryCommit() == sqlite::kOk;
}

} // namespace katalog_harvest
