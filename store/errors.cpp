/*
 * Gives the store's error kinds their text and code, and turns field values strictly into text.
 * Errors the store raises by itself carry kNotFromEngine, while those built from sqlite::Error
 * hand it on to StoreError.
 */
#include "store/errors.h"

#include "store/sqlite.h"

#include <sqlite3.h>

namespace store {
namespace {
const char* const kInvalidClassTypecast = "Invalid class typecast";
const char* const kCouldNotConvertVariant = "Could not convert variant of type (%1) into type (%2)";
const char* const kNullTypeName = "Null";
const char* const kTextTypeName = "OleStr";
} // namespace

bool StoreError::Interrupted() const {
    // Code() keeps the low byte only, so an extended form of the interrupt code matches too.
    return Code() == SQLITE_INTERRUPT;
}

DatabaseError::DatabaseError(const QString& message, int extendedCode)
    : StoreError(message.toStdString(), extendedCode) {}

DatabaseError::DatabaseError(const sqlite::Error& engine) : StoreError(engine) {}

InvalidCast::InvalidCast() : StoreError(kInvalidClassTypecast, kNotFromEngine) {}

// Both names go in with one arg call, so a %2 inside fromType is not replaced in turn.
VariantTypeCastError::VariantTypeCastError(const QString& fromType, const QString& toType)
    : StoreError(QString::fromUtf8(kCouldNotConvertVariant).arg(fromType, toType).toStdString(),
                 kNotFromEngine) {}

OleException::OleException(const QString& message, int extendedCode)
    : StoreError(message.toStdString(), extendedCode) {}

OleException::OleException(const sqlite::Error& engine) : StoreError(engine) {}

QString VariantToText(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        throw VariantTypeCastError(QString::fromUtf8(kNullTypeName),
                                   QString::fromUtf8(kTextTypeName));
    }
    // Bytes are read as UTF-8.
    if (value.typeId() == QMetaType::QByteArray) {
        return QString::fromUtf8(value.toByteArray());
    }
    return value.toString();
}

} // namespace store
