#include "window/catalogue_grid.h"

#include "store/table.h"
#include "window/dialogs.h"
#include "window/table_model.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeader>
#include <utility>

namespace window {
namespace {

// The title row highlights the title under the mouse; the styles at hand draw no hover of
// their own on header sections.
class TitleRow : public QHeaderView {
public:
    explicit TitleRow(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
        viewport()->setMouseTracking(true);
    }

protected:
    void mouseMoveEvent(QMouseEvent* event) override {
        QHeaderView::mouseMoveEvent(event);
        Hover(event->buttons() == Qt::NoButton ? logicalIndexAt(event->position().toPoint()) : -1);
    }
    bool viewportEvent(QEvent* event) override {
        if (event->type() == QEvent::Leave) {
            Hover(-1);
        }
        return QHeaderView::viewportEvent(event);
    }
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        // The style leaves the painter clipped to nothing when it was not clipped before.
        painter->save();
        QHeaderView::paintSection(painter, rect, logicalIndex);
        painter->restore();
        if (logicalIndex == hovered_) {
            QColor tint = palette().color(QPalette::Highlight);
            tint.setAlpha(48);
            painter->fillRect(rect, tint);
        }
    }

private:
    void Hover(int section) {
        const int before = std::exchange(hovered_, section);
        if (before == section) {
            return;
        }
        if (before >= 0) {
            updateSection(before);
        }
        if (section >= 0) {
            updateSection(section);
        }
    }

    int hovered_ = -1;
};

// The indicator column keeps one width of its own and rows of one height: neither a new row nor
// a moved mark makes the grid measure sections, whatever the number of rows.
class IndicatorColumn : public QHeaderView {
public:
    explicit IndicatorColumn(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {}

    void SetWidth(int width) {
        width_ = width;
        setFixedWidth(width);
        updateGeometry();
    }
    QSize sizeHint() const override { return {width_, defaultSectionSize()}; }

private:
    int width_ = 0;
};

} // namespace

CatalogueGrid::CatalogueGrid(QWidget* parent) : QTableView(parent) {
    setHorizontalHeader(new TitleRow(this));
    setVerticalHeader(new IndicatorColumn(this));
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
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->setSectionsClickable(false);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    FitIndicatorColumn();
}

// Rows as high as a line of the grid's font, plus room for the grid lines.
void CatalogueGrid::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
        FitIndicatorColumn();
    }
}

// The indicator column keeps the width of its widest mark, also while no row is current or the
// table is closed; left to itself it would shrink to nothing then and move every column.
void CatalogueGrid::FitIndicatorColumn() {
    QHeaderView* indicator = verticalHeader();
    QStyleOptionHeader option;
    option.initFrom(indicator);
    option.orientation = Qt::Vertical;
    int width = 0;
    for (const QString& mark : TableModel::IndicatorMarks()) {
        option.text = mark;
        width = std::max(
            width,
            style()->sizeFromContents(QStyle::CT_HeaderSection, &option, {}, indicator).width());
    }
    static_cast<IndicatorColumn*>(indicator)->SetWidth(width);
}

void CatalogueGrid::SetDataSource(TableModel* model) {
    model_ = model;
    setModel(model);
    connect(model, &TableModel::CurrentRowChanged, this, &CatalogueGrid::ShowTableCurrent);
    connect(model, &QAbstractItemModel::modelReset, this,
            [this] { ShowTableCurrent(model_->Table().CurrentRow()); });
    ShowTableCurrent(model->Table().CurrentRow());
}

void CatalogueGrid::ShowTableCurrent(int row) {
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
    if (followingTable_ || model_ == nullptr || !current.isValid()) {
        return;
    }
    store::Table& table = model_->Table();
    if (!table.Active() || current.row() == table.CurrentRow() ||
        current.row() >= table.RecordCount()) {
        return;
    }
    try {
        table.MoveTo(current.row());
    } catch (const std::exception& error) {
        ShowTableCurrent(table.CurrentRow());
        ShowError(error);
    }
}

void CatalogueGrid::DeleteCurrent() {
    store::Table& table = model_->Table();
    if (!table.Active() || !table.HasCurrentRecord() || !table.CanModify()) {
        return;
    }
    if (!ConfirmDelete(this)) {
        return;
    }
    ReportErrors([&table] { table.Delete(); });
}

// F5: the table opened again, so that records other programs stored meanwhile (katalog-harvest,
// the daily timer) appear. A pending record is stored first when written to, as leaving it
// would; a refusal keeps it pending and the table open as it was. The current record stays at
// its place.
void CatalogueGrid::Reopen() {
    store::Table& table = model_->Table();
    if (table.State() == store::TableState::Inserting) {
        if (table.Modified()) {
            ReportErrors([&table] { table.Post(); });
            if (table.State() == store::TableState::Inserting) {
                return;
            }
        } else {
            table.Cancel();
        }
    }
    const int row = table.CurrentRow();
    ReportErrors([&table] {
        table.SetActive(false);
        table.SetActive(true);
    });
    if (table.Active() && row >= 0) {
        table.MoveTo(row);
    }
}

void CatalogueGrid::keyPressEvent(QKeyEvent* event) {
    // The Delete key of the keypad counts as well.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (model_ != nullptr && event->key() == Qt::Key_Delete && modifiers == Qt::ControlModifier) {
        DeleteCurrent();
        return;
    }
    if (model_ != nullptr && event->key() == Qt::Key_F5 && modifiers == Qt::NoModifier) {
        Reopen();
        return;
    }
    if (model_ != nullptr && event->key() == Qt::Key_Escape && event->modifiers() == 0) {
        if (model_->Table().State() == store::TableState::Inserting) {
            ReportErrors([this] { model_->Table().Cancel(); });
        }
        return;
    }
    QTableView::keyPressEvent(event);
}

// Typing letters neither edits nor searches: the current record stays where it is.
void CatalogueGrid::keyboardSearch(const QString&) {}

// Tab and Shift+Tab step through the cells and never leave the grid, even when it has one cell.
bool CatalogueGrid::focusNextPrevChild(bool next) {
    QKeyEvent step(QEvent::KeyPress, next ? Qt::Key_Tab : Qt::Key_Backtab, Qt::NoModifier);
    keyPressEvent(&step);
    return true;
}

void CatalogueGrid::mouseReleaseEvent(QMouseEvent* event) {
    QTableView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // The viewport holds data cells only: titles and the indicator are headers of their own.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid()) {
        Q_EMIT CellClicked(index);
    }
}

} // namespace window
