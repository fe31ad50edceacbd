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
const char* const kGoOn = "UPDATE harvest_seen SET last_run = ?4 WHERE listing_address = ?1 AND "
                          "code = ?2 AND last_run = ?3";
const char* const kStart =
    "INSERT OR IGNORE INTO harvest_seen (listing_address, code, first_run, last_run) VALUES (?1, "
    "?2, ?3, ?3)";
// The latest record of each code, by its rowid; its values are read when its row comes, so that
// only the pictures of the codes listed are read, once each.
const char* const kLatestRows = "SELECT CODE, max(rowid) FROM katalog GROUP BY CODE";
const char* const kValuesOf = "SELECT name_tovara, cost, foto FROM katalog WHERE rowid = ?1";

QString Text(sqlite3_stmt* statement, int column) {
    const void* text = sqlite3_column_text16(statement, column);
    return text == nullptr ? QString()
                           : QString::fromUtf16(static_cast<const char16_t*>(text),
                                                sqlite3_column_bytes16(statement, column) / 2);
}

QVariant Value(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, column));
    default:
        return QVariant(Text(statement, column));
    }
}

int Bind(sqlite3_stmt* statement, int parameter, const QString& text) {
    return sqlite3_bind_text16(statement, parameter, text.utf16(),
                               int(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
}

bool SameName(const QVariant& a, const QVariant& b) {
    return a.isNull() == b.isNull() && a.toString() == b.toString();
}

} // namespace

StoreChanges::StoreChanges() = default;
StoreChanges::~StoreChanges() = default;

void StoreChanges::Load(store::Table& table) {
    loaded_ = true;
    sqlite3* db = table.Handle();
    if (db == nullptr) {
        return;
    }
    sqlite::Statement rows = sqlite::Statement::TryPrepare(db, kLatestRows);
    while (rows && sqlite3_step(rows.Get()) == SQLITE_ROW) {
        if (sqlite3_column_type(rows.Get(), 0) != SQLITE_NULL) {
            latest_.insert(Text(rows.Get(), 0), sqlite3_column_int64(rows.Get(), 1));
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
    if (rowid == 0 || !values_ || !*values_ || values_->Handle() != table.Handle()) {
        return true;
    }
    sqlite3_stmt* values = values_->Get();
    bool same = false;
    if (sqlite3_bind_int64(values, 1, rowid) == SQLITE_OK && sqlite3_step(values) == SQLITE_ROW) {
        same = SameName(Value(values, 0),
                        table.FieldByName(store::katalog::name_tovara).AsVariant()) &&
               !CostChanged(Value(values, 1), table.FieldByName(store::katalog::cost).AsVariant());
        if (same) {
            // The bytes themselves, read from the file as the engine holds them.
            const QByteArray now =
                table.FieldByName(store::katalog::foto).AsVariant().toByteArray();
            const int size = sqlite3_column_bytes(values, 2);
            const void* before = sqlite3_column_blob(values, 2);
            same = size == now.size() &&
                   (size == 0 || (before != nullptr &&
                                  std::memcmp(before, now.constData(), std::size_t(size)) == 0));
        }
    }
    values_->Reset();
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
    if (!before) {
        before = sqlite::Statement::TryPrepare(
            db, "SELECT k.CODE FROM harvest_record r JOIN katalog k ON k.rowid = r.record_id "
                "WHERE r.run_id = (SELECT max(run_id) FROM harvest_run WHERE listing_address = ?1 "
                "AND run_id < ?2 AND outcome = 'completed')");
    }
    if (!before || Bind(before.Get(), 1, listingAddress) != SQLITE_OK ||
        sqlite3_bind_int64(before.Get(), 2, runId) != SQLITE_OK) {
        return vanished;
    }
    QSet<QString> gone;
    while (sqlite3_step(before.Get()) == SQLITE_ROW) {
        if (sqlite3_column_type(before.Get(), 0) != SQLITE_NULL) {
            const QString code = Text(before.Get(), 0);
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
    sqlite::Transaction transaction(db, sqlite::TransactionKind::Immediate);
    if (transaction.TryBegin() != SQLITE_OK ||
        sqlite3_exec(db, kSeenTable, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return false;
    }
    qint64 previous = 0;
    {
        sqlite::Statement before = sqlite::Statement::TryPrepare(db, kPreviousRun);
        if (!before || Bind(before.Get(), 1, listingAddress) != SQLITE_OK ||
            sqlite3_bind_int64(before.Get(), 2, runId) != SQLITE_OK) {
            return false;
        }
        if (sqlite3_step(before.Get()) == SQLITE_ROW) {
            previous = sqlite3_column_int64(before.Get(), 0);
        }
    }
    sqlite::Statement goOn = sqlite::Statement::TryPrepare(db, kGoOn);
    sqlite::Statement start = sqlite::Statement::TryPrepare(db, kStart);
    if (!goOn || !start) {
        return false;
    }
    for (const QString& code : listed_) {
        Bind(goOn.Get(), 1, listingAddress);
        Bind(goOn.Get(), 2, code);
        sqlite3_bind_int64(goOn.Get(), 3, previous);
        sqlite3_bind_int64(goOn.Get(), 4, runId);
        if (goOn.TryStepToEnd() != SQLITE_DONE) {
            return false;
        }
        goOn.Reset();
        if (sqlite3_changes(db) == 0) {
            Bind(start.Get(), 1, listingAddress);
            Bind(start.Get(), 2, code);
            sqlite3_bind_int64(start.Get(), 3, runId);
            if (start.TryStepToEnd() != SQLITE_DONE) {
                return false;
            }
            start.Reset();
        }
    }
    return transaction.TryCommit() == SQLITE_OK;
}

} // namespace katalog_harvest
