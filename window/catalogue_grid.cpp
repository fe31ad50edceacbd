#include "catalogue_grid.h"

#include "error_box.h"
#include "store/table.h"
#include "table_model.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

namespace window {

CatalogueGrid::CatalogueGrid(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(true);
    setShowGrid(true);
    setWordWrap(false);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setMouseTracking(true);
    horizontalHeader()->setAttribute(Qt::WA_Hover);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->setSectionsClickable(false);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
}

// Rows as high as a line of the grid's font, plus room for the grid lines.
void CatalogueGrid::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
}

void CatalogueGrid::setDataSource(TableModel* model) {
    model_ = model;
    setModel(model);
    connect(model, &TableModel::currentRowChanged, this, &CatalogueGrid::showTableCurrent);
    connect(model, &QAbstractItemModel::modelReset, this,
            [this] { showTableCurrent(model_->table().CurrentRow()); });
    showTableCurrent(model->table().CurrentRow());
}

void CatalogueGrid::showTableCurrent(int row) {
    followingTable_ = true;
    const int column = std::max(0, currentIndex().column());
    if (row < 0) {
        selectionModel()->clearSelection();
        selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
    } else {
        setCurrentIndex(model_->index(row, std::min(column, model_->columnCount() - 1)));
    }
    followingTable_ = false;
}

// Moving the grid moves the table; a pending record it cannot store keeps the grid in place.
void CatalogueGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (followingTable_ || model_ == nullptr || !current.isValid())
        return;
    store::Table& table = model_->table();
    if (!table.Active() || current.row() == table.CurrentRow() ||
        current.row() >= table.RecordCount())
        return;
    try {
        table.MoveTo(current.row());
    } catch (const std::exception& error) {
        showTableCurrent(table.CurrentRow());
        ShowError(error);
    }
}

void CatalogueGrid::deleteCurrent() {
    store::Table& table = model_->table();
    if (!table.Active() || !table.HasCurrentRecord() || !table.CanModify())
        return;
    if (!ConfirmDelete(this))
        return;
    ReportErrors([&table] { table.Delete(); });
}

void CatalogueGrid::keyPressEvent(QKeyEvent* event) {
    if (model_ != nullptr && event->key() == Qt::Key_Delete &&
        event->modifiers() == Qt::ControlModifier) {
        deleteCurrent();
        return;
    }
    if (model_ != nullptr && event->key() == Qt::Key_Escape && event->modifiers() == 0) {
        if (model_->table().State() == store::TableState::Inserting)
            ReportErrors([this] { model_->table().Cancel(); });
        return;
    }
    QTableView::keyPressEvent(event);
}

void CatalogueGrid::mouseReleaseEvent(QMouseEvent* event) {
    QTableView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // The viewport holds data cells only: titles and the indicator are headers of their own.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid())
        Q_EMIT cellClicked(index);
}

} // namespace window
