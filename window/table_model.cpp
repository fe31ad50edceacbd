/*
 * Turns table changes into Qt model signals, at once or in a batch. The table's listener calls
 * Follow, which merges each change into a few pending marks; ShowChanges compares the table with
 * the shown counts, emits the signals and clears the marks. Row and column counts come from that
 * shown state, while cell values are read live from the table, so the two can differ while changes
 * are held.
 */
#include "window/table_model.h"

#include "store/table.h"

namespace window {
namespace {

const QString kBlobFormat = QStringLiteral("(%1)");
const QString kCurrentIndicator = QStringLiteral("\u25B6");
const QString kPendingIndicator = QStringLiteral("*");

QString DisplayText(const QVariant& value) {
    if (value.isNull()) {
        return {};
    }
    if (value.typeId() == QMetaType::Double) {
        // Fifteen significant digits hide binary rounding noise: 0.30000000000000004 shows as 0.3.
        return QString::number(value.toDouble(), 'g', 15);
    }
    return value.toString();
}

} // namespace

TableModel::TableModel(store::Table& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {
    shownRows_ = TableRows();
    shownColumns_ = TableColumns();
    shownCurrent_ = table_.CurrentRow();
    // The listener captures this, so the destructor has to remove it by its id; the table must
    // outlive the model.
    listenerId_ = table_.AddListener([this](const store::TableChange& change) { Follow(change); });
}

TableModel::~TableModel() {
    table_.RemoveListener(listenerId_);
}

QString TableModel::BlobCellText(const QString& typeName, bool hasBytes) {
    return kBlobFormat.arg(hasBytes ? typeName.toUpper() : typeName);
}

QStringList TableModel::IndicatorMarks() {
    return {kCurrentIndicator, kPendingIndicator};
}

int TableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shownRows_;
}

int TableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shownColumns_;
}

int TableModel::TableRows() const {
    return table_.Active() ? std::max(1, table_.RecordCount()) : 1;
}

int TableModel::TableColumns() const {
    return table_.Active() ? std::max(1, table_.FieldCount()) : 1;
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
    // The record count is checked as well as the index because a shown row may have no record
    // behind it: the blank row of an empty table, or a row removed during a hold.
    if (role != Qt::DisplayRole || !index.isValid() || !table_.Active() ||
        index.row() >= table_.RecordCount() || index.column() >= table_.FieldCount()) {
        return {};
    }
    const store::Field& field = table_.Fields(index.column());
    if (field.IsBlob()) {
        return BlobCellText(field.DataTypeName(), table_.HasBytes(index.row(), index.column()));
    }
    return DisplayText(table_.Value(index.row(), index.column()));
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (orientation == Qt::Horizontal) {
        if (table_.Active() && section < table_.FieldCount()) {
            return table_.Fields(section).FieldName();
        }
        return QString();
    }
    // Compares with the row last announced, not the table's current one, so the mark moves
    // together with the header signals from ShowChanges.
    if (!table_.Active() || section != shownCurrent_) {
        return QString();
    }
    return table_.IsPendingRow(section) ? kPendingIndicator : kCurrentIndicator;
}

Qt::ItemFlags TableModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void TableModel::HoldChanges(bool hold) {
    held_ = hold;
    if (!held_) {
        ShowChanges();
    }
}

void TableModel::NoteChangedFrom(int row) {
    // Keeps the lowest row: notes of 7, 4 and 9 leave 4, and everything shown from there down is
    // refreshed. A negative row is ignored.
    if (row >= 0 && (changedFrom_ < 0 || row < changedFrom_)) {
        changedFrom_ = row;
    }
}

void TableModel::Follow(const store::TableChange& change) {
    using Kind = store::TableChange::Kind;
    switch (change.kind) {
    case Kind::Opened:
    case Kind::Closed:
        resetPending_ = true;
        // Makes ShowChanges look at the current row after the reset too, so CurrentRowChanged goes
        // out even if its number is the same.
        currentPending_ = true;
        break;
    case Kind::RowRemoved:
    case Kind::PendingDiscarded:
        // One removal is told as the removal of that row; more than one between two shows is
        // told as a reset, which is rare (a delete in the grid shows at once).
        if (removedAt_ >= 0) {
            resetPending_ = true;
        }
        removedAt_ = change.row;
        break;
    case Kind::RowInserted:
    case Kind::RowStored:
        // The row's indicator changes with its values.
    case Kind::ValueChanged:
        NoteChangedFrom(change.row);
        break;
    case Kind::CurrentChanged:
        currentPending_ = true;
        break;
    }
    if (!held_) {
        ShowChanges();
    }
}

void TableModel::ShowChanges() {
    // Copied because the flag is cleared below, yet the current-row step at the end still needs to
    // know.
    const bool reset = resetPending_;
    if (reset) {
        beginResetModel();
        shownRows_ = TableRows();
        shownColumns_ = TableColumns();
        resetPending_ = false;
        // The reset makes views reread everything, so earlier row notes are dropped; the counts
        // now match the table and the row steps below have nothing to do.
        changedFrom_ = -1;
        removedAt_ = -1;
        endResetModel();
    }
    const int rows = TableRows();
    if (rows < shownRows_) {
        // Rows only ever go one at a time, where they were, or from the end.
        const int count = shownRows_ - rows;
        // With 5 rows shown and row 1 removed, rows is 4, count is 1 and first is 1. If the block
        // would not fit, as with row 9 noted and 2 of 10 rows gone, the last rows are taken, from
        // 8.
        const int first = removedAt_ >= 0 && removedAt_ + count <= shownRows_ ? removedAt_ : rows;
        beginRemoveRows({}, first, first + count - 1);
        shownRows_ = rows;
        endRemoveRows();
    } else if (removedAt_ >= 0) {
        // A removal the blank row or a later append took the place of.
        NoteChangedFrom(removedAt_);
    }
    removedAt_ = -1;
    // Refreshes rows the views already know before new ones are announced. A record inserted at 1
    // among 3 repaints rows 1 and 2 with their shifted values, then adds row 3 at the end.
    if (changedFrom_ >= 0 && changedFrom_ < shownRows_) {
        Q_EMIT dataChanged(index(changedFrom_, 0), index(shownRows_ - 1, shownColumns_ - 1));
        Q_EMIT headerDataChanged(Qt::Vertical, changedFrom_, shownRows_ - 1);
    }
    changedFrom_ = -1;
    if (rows > shownRows_) {
        beginInsertRows({}, shownRows_, rows - 1);
        shownRows_ = rows;
        endInsertRows();
    }

    if (!currentPending_) {
        return;
    }
    currentPending_ = false;
    const int current = table_.CurrentRow();
    if (current == shownCurrent_ && !reset) {
        return;
    }
    const int before = shownCurrent_;
    // Set before the signals, since headerData reads it when views repaint the old and new rows.
    // Either row may be -1 or beyond the shown rows, hence the range checks.
    shownCurrent_ = current;
    if (before >= 0 && before < shownRows_) {
        Q_EMIT headerDataChanged(Qt::Vertical, before, before);
    }
    if (current >= 0 && current < shownRows_) {
        Q_EMIT headerDataChanged(Qt::Vertical, current, current);
    }
    Q_EMIT CurrentRowChanged(current);
}

} // namespace window
