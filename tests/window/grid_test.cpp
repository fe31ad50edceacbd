/*
 * Drives the catalogue window's grid with synthetic keys, button clicks and mouse events, then
 * compares three views of the outcome: the rows the grid's model shows, the state and current row
 * of the table behind it, and the records actually stored in the database. Tests fill the database
 * first and build the form afterwards, so the table opens with known rows. Changes made directly
 * in the database later stand in for another program and stay invisible until F5. Dialogs are
 * answered and recorded by the test support, which lets a test check both that a question appeared
 * and that none did.
 */
#include "form_fixture.h"
#include "store/table.h"
#include "window/catalogue_grid.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace window {
namespace {

using test_support::TempCatalogue;

class Grid : public test::InFolder {
protected:
    // Inserts CODE '1' to the given number into the fresh table, so grid row n holds id and CODE n
    // + 1; with 3 rows, row 1 holds '2'. The form comes last because it shows only what was stored
    // when its table was opened.
    void MakeFormWithRows(int rows) {
        for (int i = 1; i <= rows; ++i) {
            catalogue.Exec(QStringLiteral("INSERT INTO katalog (CODE) VALUES ('%1');").arg(i));
        }
        MakeForm(catalogue.Dir());
    }
    // Counts what the model shows, which can differ from the stored count: a pending record adds a
    // row, and an emptied table still shows a blank one.
    int GridRows() const { return form->DBGrid1->model()->rowCount(); }
    int GridRow() const { return form->DBGrid1->currentIndex().row(); }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(form->DBGrid1, key, modifiers);
    }
    // Appends a record and writes one field, which marks it as modified. The column decides its
    // fate: with CODE set it can be stored, with any other column alone CODE stays null and the
    // insert fails.
    void StartPending(const char* column) {
        form->ADOTable1.Append();
        form->ADOTable1.FieldByName(QString::fromUtf8(column)).SetAsVariant(QStringLiteral("x"));
    }

    TempCatalogue catalogue{QStringLiteral(
        "CREATE TABLE katalog (id INTEGER PRIMARY KEY AUTOINCREMENT, CODE TEXT NOT NULL, "
        "foto BLOB, ext TEXT, name_tovara TEXT, cost REAL);")};
};

TEST_F(Grid, CtrlDeleteAsksAndDeletesOnlyOnOk) {
    MakeFormWithRows(3);
    Key(Qt::Key_Down);
    // The answer has to be set before the key, because keyClick returns only after the grid has
    // handled it, question included.
    dialogs::SetNextAnswer(QMessageBox::Cancel);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(dialogs::Shown().size(), 1u);
    EXPECT_EQ(dialogs::Shown()[0].text, QStringLiteral("Delete record?"));
    EXPECT_EQ(dialogs::Shown()[0].title, QStringLiteral("Confirm"));
    EXPECT_EQ(catalogue.Count(), 3);
    EXPECT_EQ(GridRows(), 3);

    dialogs::SetNextAnswer(QMessageBox::Ok);
    // Delete on the numeric keypad arrives with KeypadModifier added, and must still count as
    // Ctrl+Delete.
    Key(Qt::Key_Delete, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(catalogue.Count(), 2);
    EXPECT_EQ(GridRows(), 2);
    // Down had moved from row 0 to row 1, so '2' is the record that goes.
    EXPECT_EQ(catalogue.Rows(QStringLiteral("SELECT CODE FROM katalog ORDER BY id;")),
              (std::vector<std::vector<QVariant>>{{QStringLiteral("1")}, {QStringLiteral("3")}}));
    EXPECT_EQ(GridRow(), form->ADOTable1.CurrentRow());
}

TEST_F(Grid, EscapeDiscardsThePendingRecord) {
    MakeFormWithRows(2);
    StartPending("CODE");
    EXPECT_EQ(GridRows(), 3);
    EXPECT_EQ(GridRow(), 2);
    Key(Qt::Key_Escape);
    EXPECT_EQ(form->ADOTable1.State(), store::TableState::Browsing);
    EXPECT_EQ(GridRows(), 2);
    EXPECT_EQ(catalogue.Count(), 2);
    EXPECT_EQ(GridRow(), form->ADOTable1.CurrentRow());
}

TEST_F(Grid, MovingAwayStoresAModifiedPendingRecord) {
    MakeFormWithRows(2);
    StartPending("CODE");
    Key(Qt::Key_Up);
    EXPECT_EQ(form->ADOTable1.State(), store::TableState::Browsing);
    EXPECT_EQ(catalogue.Count(), 3);
    EXPECT_EQ(GridRows(), 3);
    // The pending record sat at row 2, below rows 0 and 1. Up leads to row 1, and storing the
    // record on the way must not shift that.
    EXPECT_EQ(GridRow(), 1);
    EXPECT_TRUE(dialogs::Shown().empty());
}

TEST_F(Grid, MovingAwayDiscardsAnUnwrittenPendingRecord) {
    MakeFormWithRows(2);
    // No field is written here, so leaving the row drops the record instead of trying to store it
    // without a CODE.
    form->ADOTable1.Append();
    EXPECT_EQ(GridRows(), 3);
    Key(Qt::Key_Up);
    EXPECT_EQ(form->ADOTable1.State(), store::TableState::Browsing);
    EXPECT_EQ(GridRows(), 2);
    EXPECT_EQ(catalogue.Count(), 2);
    EXPECT_EQ(GridRow(), form->ADOTable1.CurrentRow());
}

TEST_F(Grid, APendingRecordTheEngineRefusesStaysCurrentAndIsReported) {
    MakeFormWithRows(2);
    StartPending("name_tovara"); // CODE stays null, which the table refuses
    Key(Qt::Key_Up);
    ASSERT_EQ(dialogs::Shown().size(), 1u);
    EXPECT_EQ(dialogs::Shown()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(form->ADOTable1.State(), store::TableState::Inserting);
    EXPECT_EQ(GridRow(), 2);
    EXPECT_EQ(catalogue.Count(), 2);
}

// F5 opens the table again: records another program stored (katalog-harvest, the timer) and
// deletes it made appear without restarting the window; the current record keeps its place.
TEST_F(Grid, F5ShowsWhatOtherProgramsStoredMeanwhile) {
    MakeFormWithRows(3);
    Key(Qt::Key_Down);
    // The grid held 1, 2, 3; the table now holds 1, 2, 4, 5, so row 3 must show '5' after F5.
    catalogue.Exec(QStringLiteral("INSERT INTO katalog (CODE) VALUES ('4'), ('5');"
                                  "DELETE FROM katalog WHERE CODE = '3';"));
    EXPECT_EQ(GridRows(), 3);
    Key(Qt::Key_F5);
    EXPECT_EQ(GridRows(), 4);
    EXPECT_EQ(form->ADOTable1.RecordCount(), 4);
    EXPECT_EQ(GridRow(), 1);
    EXPECT_EQ(form->ADOTable1.CurrentRow(), 1);
    EXPECT_EQ(form->ADOTable1.Value(3, 1), QVariant(QStringLiteral("5")));
    EXPECT_TRUE(dialogs::Shown().empty());
}

// A pending record is stored first when written to, discarded when not, as leaving it would;
// one the engine refuses stays pending, reported, and nothing is opened again.
TEST_F(Grid, F5StoresOrDropsThePendingRecordFirst) {
    MakeFormWithRows(1);
    // Stored after the form was opened, so the grid still has one row. F5 then yields three: '1',
    // '2' and the pending 'x'.
    catalogue.Exec(QStringLiteral("INSERT INTO katalog (CODE) VALUES ('2');"));
    StartPending("CODE");
    Key(Qt::Key_F5);
    EXPECT_EQ(form->ADOTable1.State(), store::TableState::Browsing);
    EXPECT_EQ(catalogue.Count(), 3);
    EXPECT_EQ(GridRows(), 3);

    form->ADOTable1.Append();
    Key(Qt::Key_F5);
    EXPECT_EQ(form->ADOTable1.State(), store::TableState::Browsing);
    EXPECT_EQ(GridRows(), 3);

    catalogue.Exec(QStringLiteral("INSERT INTO katalog (CODE) VALUES ('4');"));
    StartPending("name_tovara"); // CODE stays null, which the table refuses
    Key(Qt::Key_F5);
    ASSERT_EQ(dialogs::Shown().size(), 1u);
    EXPECT_EQ(form->ADOTable1.State(), store::TableState::Inserting);
    EXPECT_EQ(GridRows(), 4); // the three it had and the pending one
    // The stored records are '1', '2', 'x' and '4'; the refused one is not among them, although
    // the grid also shows four rows.
    EXPECT_EQ(catalogue.Count(), 4);
}

// The button deletes without asking, and the pending record goes along with the stored ones. The
// six columns must survive an empty table.
TEST_F(Grid, ClearButtonEmptiesTheCatalogue) {
    MakeFormWithRows(3);
    StartPending("CODE");
    form->Button2->click();
    EXPECT_TRUE(dialogs::Shown().empty());
    EXPECT_EQ(catalogue.Count(), 0);
    EXPECT_EQ(GridRows(), 1); // the blank row of an empty table
    EXPECT_EQ(form->DBGrid1->model()->columnCount(), 6);
    EXPECT_FALSE(form->ADOTable1.HasCurrentRecord());
}

TEST_F(Grid, NoEditingNoAppendingAndNoSearchingFromTheKeyboard) {
    MakeFormWithRows(3);
    Key(Qt::Key_End, Qt::ControlModifier);
    // Home leads to the id column, where a keyboard search for the "1" typed below would jump to
    // row 0. Staying on row 2 shows that no search took place.
    Key(Qt::Key_Home);
    // Already on the last row, where Down must not append a record.
    Key(Qt::Key_Down);
    Key(Qt::Key_Insert);
    Key(Qt::Key_F2);
    QTest::keyClicks(form->DBGrid1, QStringLiteral("1")); // the key of the first row
    EXPECT_EQ(form->ADOTable1.State(), store::TableState::Browsing);
    EXPECT_EQ(GridRows(), 3);
    EXPECT_EQ(GridRow(), 2);
    EXPECT_EQ(form->ADOTable1.CurrentRow(), 2);
    EXPECT_EQ(form->DBGrid1->model()->index(2, 1).data().toString(), QStringLiteral("3"));
}

TEST_F(Grid, TabWrapsToTheNextOrPreviousRowAndStaysInTheGrid) {
    MakeFormWithRows(2);
    const int lastColumn = form->DBGrid1->model()->columnCount() - 1;
    // With two rows and six columns the path is (0, 5), Tab to (1, 0), then Backtab to (0, 5)
    // again.
    Key(Qt::Key_End);
    EXPECT_EQ(form->DBGrid1->currentIndex().column(), lastColumn);
    Key(Qt::Key_Tab);
    EXPECT_EQ(form->DBGrid1->currentIndex(), form->DBGrid1->model()->index(1, 0));
    EXPECT_EQ(form->ADOTable1.CurrentRow(), 1);
    Key(Qt::Key_Backtab);
    EXPECT_EQ(form->DBGrid1->currentIndex(), form->DBGrid1->model()->index(0, lastColumn));
    EXPECT_EQ(form->focusWidget(), form->DBGrid1);
}

TEST_F(Grid, TheTitleUnderTheMouseIsHighlighted) {
    MakeFormWithRows(1);
    QHeaderView* titles = form->DBGrid1->horizontalHeader();
    const QRect title(titles->sectionViewportPosition(2), 0, titles->sectionSize(2),
                      titles->height());
    // The unhighlighted title is the reference: the move event must change the picture and the
    // leave event must restore it exactly.
    const QImage plain = titles->viewport()->grab(title).toImage();
    QMouseEvent move(QEvent::MouseMove, QPointF(title.center()),
                     titles->mapToGlobal(title.center()), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(titles->viewport(), &move);
    EXPECT_NE(titles->viewport()->grab(title).toImage(), plain);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(titles->viewport(), &leave);
    EXPECT_EQ(titles->viewport()->grab(title).toImage(), plain);
}

// Without the table's rows the indicator column must neither vanish nor move the columns.
TEST_F(Grid, IndicatorColumnKeepsItsWidth) {
    MakeFormWithRows(2);
    const int filled = form->DBGrid1->verticalHeader()->width();
    // The column has to be at least wide enough for the current-row arrow.
    EXPECT_GE(filled, form->DBGrid1->fontMetrics().horizontalAdvance(u'\u25B6'));
    form->Button2->click();
    EXPECT_EQ(form->DBGrid1->verticalHeader()->width(), filled);
    // A directory without a catalogue gives the form no table to open, a different case from the
    // emptied table above.
    QTemporaryDir empty;
    MakeForm(empty.path());
    EXPECT_EQ(form->DBGrid1->verticalHeader()->width(), filled);
}

} // namespace
} // namespace window
