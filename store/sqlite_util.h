#pragma once

// Private to the store: RAII over engine handles and prepared statements, and small helpers
// around the C API.

#include <QString>
#include <QVariant>
#include <memory>
#include <sqlite3.h>

namespace store::detail {

// close_v2: a handle closed while statements remain open goes once they are finalized.
struct DatabaseCloser {
    void operator()(sqlite3* handle) const { sqlite3_close_v2(handle); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

inline QString EngineMessage(sqlite3* handle) {
    return handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QString::fromUtf8("out of memory");
}

// The extended code beside EngineMessage.
inline int EngineCode(sqlite3* handle) {
    return handle ? sqlite3_extended_errcode(handle) : SQLITE_NOMEM;
}

// Prepares one statement; on failure returns nullptr and leaves the message in the handle.
inline Statement Prepare(sqlite3* handle, const QString& sql) {
    sqlite3_stmt* raw = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &raw, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(raw);
        return nullptr;
    }
    return Statement(raw);
}

inline QString QuoteIdentifier(const QString& name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Binds a converted field value. Text and bytes stay owned by the pending record while the
// statement runs, so the engine need not copy them. A value the engine refuses (too big)
// returns its error code: the parameter would otherwise go in as null.
inline int Bind(sqlite3_stmt* statement, int parameter, const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        return sqlite3_bind_null(statement, parameter);
    }
    switch (value.typeId()) {
    case QMetaType::LongLong:
        return sqlite3_bind_int64(statement, parameter, value.toLongLong());
    case QMetaType::Double:
        return sqlite3_bind_double(statement, parameter, value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray& bytes = *static_cast<const QByteArray*>(value.constData());
        if (bytes.isEmpty()) {
            return sqlite3_bind_zeroblob(statement, parameter, 0);
        }
        return sqlite3_bind_blob64(statement, parameter, bytes.constData(),
                                   sqlite3_uint64(bytes.size()), SQLITE_STATIC);
    }
    case QMetaType::QString: {
        const QString& text = *static_cast<const QString*>(value.constData());
        return sqlite3_bind_text64(
            statement, parameter, reinterpret_cast<const char*>(text.utf16()),
            sqlite3_uint64(text.size()) * sizeof(char16_t), SQLITE_STATIC, SQLITE_UTF16);
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text64(statement, parameter, text.constData(),
                                   sqlite3_uint64(text.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
}

// Keeps what follows in one read transaction; nothing is written, so it only ever ends.
class ReadTransaction {
public:
    explicit ReadTransaction(sqlite3* db)
        : db_(sqlite3_get_autocommit(db) &&
                      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK
                  ? db
                  : nullptr) {}
    ~ReadTransaction() {
        if (db_ && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    sqlite3* db_;
};

} // namespace store::detail
