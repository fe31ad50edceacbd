#include "window/table_model.h"

#include "store/table.h"

namespace window {
namespace {

const QString kBlobFormat = QStringLiteral("(%1)");
const QString kCurrentIndicator = QStringLiteral("\u25B6");
const QString kPendingIndicator = QStringLiteral("*");

QString DisplayText(const QVariant& value) {
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', 15);
    return value.toString();
}

} // namespace

TableModel::TableModel(store::Table& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {
    shownRows_ = rowCount();
    shownCurrent_ = table_.CurrentRow();
    listenerId_ = table_.addListener([this](const store::TableChange& change) { follow(change); });
}

TableModel::~TableModel() {
    table_.removeListener(listenerId_);
}

QString TableModel::BlobCellText(const QString& typeName, bool hasBytes) {
    return kBlobFormat.arg(hasBytes ? typeName.toUpper() : typeName);
}

QStringList TableModel::IndicatorMarks() {
    return {kCurrentIndicator, kPendingIndicator};
}

int TableModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return table_.Active() ? std::max(1, table_.RecordCount()) : 1;
}

int TableModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return table_.Active() ? std::max(1, table_.FieldCount()) : 1;
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || !table_.Active() ||
        index.row() >= table_.RecordCount() || index.column() >= table_.FieldCount())
        return {};
    const store::Field& field = table_.Fields(index.column());
    if (field.IsBlob())
        return BlobCellText(field.DataTypeName(), table_.HasBytes(index.row(), index.column()));
    return DisplayText(table_.Value(index.row(), index.column()));
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal) {
        if (table_.Active() && section < table_.FieldCount())
            return table_.Fields(section).FieldName();
        return QString();
    }
    if (!table_.Active() || section != table_.CurrentRow())
        return QString();
    return table_.IsPendingRow(section) ? kPendingIndicator : kCurrentIndicator;
}

Qt::ItemFlags TableModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// Rows only ever come and go one at a time: appended at the end, or removed where they were.
void TableModel::syncRowCount(int changedRow) {
    const int rows = rowCount();
    if (rows > shownRows_) {
        beginInsertRows({}, shownRows_, rows - 1);
        shownRows_ = rows;
        endInsertRows();
    } else if (rows < shownRows_) {
        const int first = changedRow >= 0 && changedRow < shownRows_ ? changedRow : rows;
        beginRemoveRows({}, first, first + shownRows_ - rows - 1);
        shownRows_ = rows;
        endRemoveRows();
    }
    if (rows > 0)
        Q_EMIT dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
    Q_EMIT headerDataChanged(Qt::Vertical, 0, rows - 1);
}

void TableModel::follow(const store::TableChange& change) {
    using Kind = store::TableChange::Kind;
    switch (change.kind) {
    case Kind::Opened:
    case Kind::Closed:
        beginResetModel();
        shownRows_ = rowCount();
        endResetModel();
        break;
    case Kind::RowInserted:
    case Kind::RowRemoved:
    case Kind::PendingDiscarded:
        syncRowCount(change.row);
        break;
    case Kind::RowStored:
        Q_EMIT dataChanged(index(change.row, 0), index(change.row, columnCount() - 1));
        Q_EMIT headerDataChanged(Qt::Vertical, change.row, change.row);
        break;
    case Kind::ValueChanged:
        Q_EMIT dataChanged(index(change.row, change.column), index(change.row, change.column));
        break;
    case Kind::CurrentChanged:
        break;
    }
    const int current = table_.CurrentRow();
    if (current != shownCurrent_ || change.kind == Kind::Opened || change.kind == Kind::Closed) {
        const int before = shownCurrent_;
        shownCurrent_ = current;
        if (before >= 0 && before < shownRows_)
            Q_EMIT headerDataChanged(Qt::Vertical, before, before);
        if (current >= 0)
            Q_EMIT headerDataChanged(Qt::Vertical, current, current);
        Q_EMIT currentRowChanged(current);
    }
}

} // namespace window
