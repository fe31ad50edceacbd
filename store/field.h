#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace store {

class Table;

// What a column holds, told by its declared type (the engine's affinity rules).
enum class FieldKind {
    Integer, // INTEGER affinity
    Float,   // REAL affinity
    Numeric, // NUMERIC affinity: integers stay integers, other numbers are floats
    Text,    // TEXT affinity
    Blob,    // declared as BLOB: the long-binary kind
    Variant, // no declared type: any value as it is
};

// One column of the open table, made when the table opens and destroyed when it closes:
// references stay valid only while the table stays open.
// Values are QVariant: null is QVariant(), text a QString, numbers qint64 or double,
// bytes a QByteArray.
class Field {
public:
    Field(Table& table, int index, QString name, FieldKind kind, bool readOnly);
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    const QString& FieldName() const { return name_; }
    bool IsBlob() const { return kind_ == FieldKind::Blob; }
    // The auto-numbered key (INTEGER PRIMARY KEY) is filled by the engine only.
    bool ReadOnly() const { return readOnly_; }
    // The type name the grid shows for this field's values ("Blob" for the picture column).
    QString DataTypeName() const;
    int Index() const { return index_; }

    // The current record's value: the pending record when inserting, null without a
    // current record.
    QVariant AsVariant() const;
    bool IsNull() const;

    // Writes the pending record. Null clears the field; other values are converted to the
    // field's kind. Throws DatabaseError: "Invalid value for field '%s'", the prefixed
    // "Dataset not in edit or insert mode", or "Field '%s' cannot be modified", in that order.
    void SetAsVariant(const QVariant& value);

    // Replaces the whole value by every byte of the given bytes; empty bytes leave it null.
    // Throws InvalidCast when the field is not a blob. With no current record at all, a
    // non-empty load goes to the table's error reporter and returns normally.
    void LoadFromStream(const QByteArray& stream);
    // Appends the current record's bytes to stream; null or no current record adds nothing.
    void SaveToStream(QByteArray& stream) const;

private:
    // The value converted to this field's kind, or an invalid QVariant with ok=false.
    QVariant Convert(const QVariant& value, bool& ok) const;

    Table& table_;
    int index_;
    QString name_;
    FieldKind kind_;
    bool readOnly_;
};

// Field kind from a declared column type, following the engine's affinity rules.
FieldKind KindFromDeclaredType(const QString& declaredType);

} // namespace store
