#pragma once

// Private to the store: field values handed to the engine.

#include "store/sqlite.h"

#include <QString>
#include <QVariant>

namespace store::detail {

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

} // namespace store::detail
