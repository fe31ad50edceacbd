#include "katalog-harvest/store_changes.h"

#include "katalog-harvest/price_history.h"
#include "store/katalog_columns.h"
#include "store/sqlite.h"
#include "store/table.h"

#include <QCryptographicHash>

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
// The latest record of each code: its rowid first, then its values one by one, so that only the
// latest pictures are read.
const char* const kLatestRows = "SELECT CODE, max(rowid) FROM katalog GROUP BY CODE";
const char* const kValuesOf = "SELECT name_tovara, cost, foto FROM katalog WHERE rowid = ?1";

QByteArray Digest(const QByteArray& bytes) {
    return bytes.isEmpty() ? QByteArray()
                           : QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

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

void StoreChanges::Load(store::Table& table) {
    loaded_ = true;
    sqlite3* db = table.Handle();
    if (db == nullptr) {
        return;
    }
    sqlite::Transaction reading(db, sqlite::TransactionKind::Read);
    reading.TryBegin();
    sqlite::Statement rows = sqlite::Statement::TryPrepare(db, kLatestRows);
    sqlite::Statement values = sqlite::Statement::TryPrepare(db, kValuesOf);
    while (rows && values && sqlite3_step(rows.Get()) == SQLITE_ROW) {
        if (sqlite3_column_type(rows.Get(), 0) == SQLITE_NULL) {
            continue;
        }
        const QString code = Text(rows.Get(), 0);
        sqlite3_bind_int64(values.Get(), 1, sqlite3_column_int64(rows.Get(), 1));
        if (sqlite3_step(values.Get()) == SQLITE_ROW) {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(values.Get(), 2));
            const int size = sqlite3_column_bytes(values.Get(), 2);
            latest_.insert(code, Latest{Value(values.Get(), 0), Value(values.Get(), 1),
                                        Digest(QByteArray(bytes, bytes ? size : 0))});
        }
        values.Reset();
    }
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
    Latest now{table.FieldByName(store::katalog::name_tovara).AsVariant(),
               table.FieldByName(store::katalog::cost).AsVariant(),
               Digest(table.FieldByName(store::katalog::foto).AsVariant().toByteArray())};
    const auto found = latest_.constFind(key);
    if (found != latest_.constEnd() && SameName(found->name, now.name) &&
        !CostChanged(found->cost, now.cost) && found->picture == now.picture) {
        return false;
    }
    latest_.insert(key, std::move(now));
    return true;
}

bool StoreChanges::RecordListed(store::Table& table, qint64 runId,
                                const QString& listingAddress) {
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
