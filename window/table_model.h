#pragma once

#include <QAbstractTableModel>

namespace store {
class Table;
struct TableChange;
} // namespace store

namespace window {

// The grid's data source: adapts the catalogue table and follows its changes. A closed table
// shows one blank column; a table without rows shows one blank row.
class TableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TableModel(store::Table& table, QObject* parent = nullptr);
    ~TableModel() override;

    store::Table& table() const { return table_; }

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

Q_SIGNALS:
    // The table's current record moved; -1 when there is none.
    void currentRowChanged(int row);

private:
    void follow(const store::TableChange& change);
    void syncRowCount(int changedRow);

    store::Table& table_;
    int listenerId_ = 0;
    int shownRows_ = 0;
    int shownCurrent_ = -1;
};

} // namespace window
