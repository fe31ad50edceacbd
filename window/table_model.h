#pragma once

#include <QAbstractTableModel>

namespace store {
class Table;
struct TableChange;
} // namespace store

namespace window {

// The grid's data source: adapts the catalogue table and follows its changes. A closed table
// shows one blank column; a table without rows shows one blank row.
//
// The model tells its views of a change only over the rows it touched, so following a table that
// grows row by row costs the same at every size. While changes are held (during a harvest run),
// the model notes them and tells its views all at once when asked: a row stored between two
// repaints costs the grid nothing.
class TableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TableModel(store::Table& table, QObject* parent = nullptr);
    ~TableModel() override;

    store::Table& Table() const { return table_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The placeholder text of a blob cell: "(BLOB)" with bytes, "(Blob)" without.
    static QString BlobCellText(const QString& typeName, bool hasBytes);
    // What the indicator column shows at the current record: stored, or pending.
    static QStringList IndicatorMarks();

    // While held, changes of the table reach the views only through ShowChanges. Ending the hold
    // shows what is pending.
    void HoldChanges(bool hold);
    // Tells the views what changed since they were last told.
    void ShowChanges();

Q_SIGNALS:
    // The table's current record moved; -1 when there is none.
    void CurrentRowChanged(int row);

private:
    void Follow(const store::TableChange& change);
    void NoteChangedFrom(int row);
    int TableRows() const;
    int TableColumns() const;

    store::Table& table_;
    int listenerId_ = 0;
    // What the views were last told: rowCount and columnCount answer with these.
    int shownRows_ = 0;
    int shownColumns_ = 0;
    int shownCurrent_ = -1;
    // Noted since then: a reset, the first row whose values changed, a removed row, a move of the
    // current record.
    bool resetPending_ = false;
    int changedFrom_ = -1;
    int removedAt_ = -1;
    bool currentPending_ = false;
    bool held_ = false;
};

} // namespace window
