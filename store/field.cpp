/*
 * Derives a field's kind from its column's declared type, converts values into the form that kind
 * stores, and passes reads and writes on to the table. A field addresses its value by the table's
 * current row and its own column index. A write is checked against the kind, the table's state and
 * the read-only flag before it reaches WritePending, and it succeeds only while the table is
 * inserting.
 */
#include "store/field.h"

#include "store/errors.h"
#include "store/table.h"

#include <cmath>
#include <limits>

namespace store {
namespace {
const char* const kInvalidValue = "Invalid value for field '%1'";
const char* const kNotEditing = "Dataset not in edit or insert mode";
const char* const kCannotModify = "Field '%1' cannot be modified";

// Other stands for types without a conversion rule, such as QDate; Convert refuses them for every
// kind.
enum class ValueClass { Null, Integer, Float, Text, Bytes, Other };

ValueClass Classify(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        return ValueClass::Null;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
        return ValueClass::Integer;
    case QMetaType::ULongLong:
        // Values above 2^63 - 1 do not fit a qint64 and are treated as doubles. A Float field then
        // takes them rounded, while an Integer field refuses them in WholeNumber.
        return value.toULongLong() <= quint64(std::numeric_limits<qint64>::max())
                   ? ValueClass::Integer
                   : ValueClass::Float;
    case QMetaType::Float:
    case QMetaType::Double:
        return ValueClass::Float;
    case QMetaType::QString:
        return ValueClass::Text;
    case QMetaType::QByteArray:
        return ValueClass::Bytes;
    default:
        return ValueClass::Other;
    }
}

// Rounds to the nearest whole number instead of truncating; in the default rounding mode halves go
// to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. The range is tested first because casting
// a double that does not fit is undefined. On false, whole is left untouched.
bool WholeNumber(double number, qint64& whole) {
    // 2^63 is exact as a double; anything at or above it does not fit.
    if (!std::isfinite(number) || number >= 9223372036854775808.0 ||
        number < -9223372036854775808.0) {
        return false;
    }
    whole = qint64(std::nearbyint(number));
    return true;
}

} // namespace

// The first match wins, so the order of the tests matters: "POINT" is Integer because it contains
// INT, and "BLOB TEXT" is Text. A blank type gives Variant, and whatever matches nothing, such as
// DATE or DECIMAL(10,2), gives Numeric.
FieldKind KindFromDeclaredType(const QString& declaredType) {
    const QString type = declaredType.toUpper();
    if (type.contains(u"INT")) {
        return FieldKind::Integer;
    }
    if (type.contains(u"CHAR") || type.contains(u"CLOB") || type.contains(u"TEXT")) {
        return FieldKind::Text;
    }
    if (type.contains(u"BLOB")) {
        return FieldKind::Blob;
    }
    if (type.trimmed().isEmpty()) {
        return FieldKind::Variant;
    }
    if (type.contains(u"REAL") || type.contains(u"FLOA") || type.contains(u"DOUB")) {
        return FieldKind::Float;
    }
    return FieldKind::Numeric;
}

Field::Field(Table& table, int index, QString name, FieldKind kind, bool readOnly)
    : table_(table), index_(index), name_(std::move(name)), kind_(kind), readOnly_(readOnly) {}

QString Field::DataTypeName() const {
    switch (kind_) {
    case FieldKind::Integer:
        // For an integer the read-only flag changes the reported name; the other kinds ignore it
        // here.
        return readOnly_ ? QStringLiteral("AutoInc") : QStringLiteral("Integer");
    case FieldKind::Float:
    case FieldKind::Numeric:
        return QStringLiteral("Float");
    case FieldKind::Text:
        return QStringLiteral("WideString");
    case FieldKind::Blob:
        return QStringLiteral("Blob");
    case FieldKind::Variant:
        break;
    }
    return QStringLiteral("Variant");
}

QVariant Field::AsVariant() const {
    return table_.Value(table_.CurrentRow(), index_);
}

bool Field::IsNull() const {
    return table_.IsNull(table_.CurrentRow(), index_);
}

// Integers come out as qint64 and reals as double, the exact types that
// Snapshot::RowBuilder::Value recognises. An invalid QVariant is returned both for null and for a
// refused value, so callers must look at ok, not at the result.
QVariant Field::Convert(const QVariant& value, bool& ok) const {
    ok = true;
    const ValueClass from = Classify(value);
    if (from == ValueClass::Null) {
        return QVariant();
    }
    qint64 whole = 0;
    switch (kind_) {
    case FieldKind::Variant:
        switch (from) {
        case ValueClass::Integer:
            return QVariant(value.toLongLong());
        case ValueClass::Float:
            return QVariant(value.toDouble());
        case ValueClass::Text:
        case ValueClass::Bytes:
            return value;
        default:
            break;
        }
        break;
    case FieldKind::Integer:
        if (from == ValueClass::Integer) {
            return QVariant(value.toLongLong());
        }
        if (from == ValueClass::Float && WholeNumber(value.toDouble(), whole)) {
            return QVariant(whole);
        }
        // Text must be a whole number once trimmed: " 12 " gives 12, but "12.5" is refused,
        // although the double 12.5 is accepted and rounded.
        if (from == ValueClass::Text) {
            bool parsed = false;
            const qint64 number = value.toString().trimmed().toLongLong(&parsed);
            if (parsed) {
                return QVariant(number);
            }
        }
        break;
    case FieldKind::Float:
        if (from == ValueClass::Integer || from == ValueClass::Float) {
            return QVariant(value.toDouble());
        }
        if (from == ValueClass::Text) {
            bool parsed = false;
            const double number = value.toString().trimmed().toDouble(&parsed);
            if (parsed) {
                return QVariant(number);
            }
        }
        break;
    case FieldKind::Numeric:
        if (from == ValueClass::Integer) {
            return QVariant(value.toLongLong());
        }
        if (from == ValueClass::Float) {
            return QVariant(value.toDouble());
        }
        // The integer parse comes first so that large whole numbers stay exact: "9007199254740993"
        // would become 9007199254740992 as a double. "1.5" and "1e3" fail it and are stored as the
        // doubles 1.5 and 1000.
        if (from == ValueClass::Text) {
            const QString text = value.toString().trimmed();
            bool parsed = false;
            const qint64 integer = text.toLongLong(&parsed);
            if (parsed) {
                return QVariant(integer);
            }
            const double number = text.toDouble(&parsed);
            if (parsed) {
                return QVariant(number);
            }
        }
        break;
    case FieldKind::Text:
        if (from == ValueClass::Text) {
            return value;
        }
        if (from == ValueClass::Integer) {
            return QVariant(QString::number(value.toLongLong()));
        }
        if (from == ValueClass::Float) {
            // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 becomes "0.3". The
            // text therefore need not convert back to the identical double.
            return QVariant(QString::number(value.toDouble(), 'g', 15));
        }
        break;
    case FieldKind::Blob:
        if (from == ValueClass::Bytes) {
            return value;
        }
        if (from == ValueClass::Text) {
            return QVariant(value.toString().toUtf8());
        }
        break;
    }
    ok = false;
    return QVariant();
}

// The order of the checks decides which error the caller sees: an unusable value is reported even
// when the table is not inserting, and the state is tested before the read-only flag. Nothing is
// written until all three have passed.
void Field::SetAsVariant(const QVariant& value) {
    bool ok = true;
    QVariant converted = Convert(value, ok);
    if (!ok) {
        throw DatabaseError(QString::fromUtf8(kInvalidValue).arg(name_));
    }
    if (table_.State() != TableState::Inserting) {
        // The code below relies on this call not returning; otherwise the value would be written
        // outside an insert.
        table_.ThrowPrefixed(QString::fromUtf8(kNotEditing));
    }
    if (readOnly_) {
        throw DatabaseError(QString::fromUtf8(kCannotModify).arg(name_));
    }
    table_.WritePending(index_, std::move(converted));
}

// Takes bytes only, without Convert, and tests the kind before it looks at the table. An empty
// stream sets the field to null, whereas SetAsVariant keeps an empty but non-null byte array as a
// value.
void Field::LoadFromStream(const QByteArray& stream) {
    if (!IsBlob()) {
        throw InvalidCast();
    }
    // With no current record an empty stream is ignored without a report. This test has to come
    // before the two below, which throw.
    if (!table_.HasCurrentRecord()) {
        // The bytes are taken in, then the write is refused; the caller goes on.
        if (!stream.isEmpty()) {
            table_.Report(DatabaseError(table_.Prefixed(QString::fromUtf8(kNotEditing))));
        }
        return;
    }
    // Tested before the state, the reverse of SetAsVariant: a read-only blob outside an insert
    // gives the "cannot be modified" message.
    if (readOnly_) {
        table_.ThrowPrefixed(QString::fromUtf8(kCannotModify).arg(name_));
    }
    if (table_.State() != TableState::Inserting) {
        table_.ThrowPrefixed(QString::fromUtf8(kNotEditing));
    }
    // The whole stream whatever its position; QByteArray shares, nothing is copied.
    table_.WritePending(index_, stream.isEmpty() ? QVariant() : QVariant(stream));
}

// Unlike LoadFromStream, this does not test the kind; the table gets the row, the column and the
// stream as they are.
void Field::SaveToStream(QByteArray& stream) const {
    table_.SaveBytes(table_.CurrentRow(), index_, stream);
}

} // namespace store
