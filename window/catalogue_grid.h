#pragma once

#include <QPointer>
#include <QTableView>

namespace window {

class TableModel;

// The data grid: whole-row selection, no editing or searching by typing, Tab stepping through
// cells without leaving the grid, columns resized and moved by dragging their titles, the title
// under the mouse highlighted, an indicator column marking the current record. It keeps its
// current row and the table's current record together. F5 opens the table again.
class CatalogueGrid : public QTableView {
    Q_OBJECT
public:
    explicit CatalogueGrid(QWidget* parent = nullptr);

    void SetDataSource(TableModel* model);

Q_SIGNALS:
    // The left button was released over a data cell.
    void CellClicked(const QModelIndex& index);

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyboardSearch(const QString& search) override;
    bool focusNextPrevChild(bool next) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void FitIndicatorColumn();
    void ShowTableCurrent(int row);
    void DeleteCurrent();
    void Reopen();

    QPointer<TableModel> model_;
    bool followingTable_ = false;
};

} // namespace window
