// The window over catalogues whose schema never ends a statement: a close is heard and ends the
// window at once, and a katalog that never finishes reading ends in the error box.

#include "form_fixture.h"
#include "harvest/listing_state.h"
#include "window/catalogue_grid.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

namespace window {
namespace {

using namespace Qt::StringLiterals;

const QString kEndless =
    u"(WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) SELECT x FROM r)"_s;

class CraftedCatalogue : public test::InFolder {};

TEST_F(CraftedCatalogue, ACloseInterruptsANeverEndingStatementAndTheWindowGoes) {
    test_support::TempCatalogue catalogue;
    catalogue.Exec(u"INSERT INTO katalog (CODE, ext) VALUES ('100001', 'jpg');"
                   "CREATE TRIGGER endless BEFORE DELETE ON katalog BEGIN SELECT count(*) FROM "_s +
                   kEndless + u"; END;"_s);
    MakeForm(catalogue.Dir());
    ASSERT_EQ(BoxTexts(), std::vector<QString>{});
    // Only the close can end the statement now.
    form->ADOConnection1.SetWorkBound(1LL << 50);
    QTimer::singleShot(100, form.get(), [this] { form->close(); });
    form->Button2->click(); // the clear, held by the trigger until the close comes
    EXPECT_TRUE(form->CloseAsked());
    QApplication::processEvents(); // the close asked for during the command
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(harvest::state::Matcher, nullptr);
    EXPECT_EQ(BoxTexts(), std::vector<QString>{});
    form.reset();
    EXPECT_EQ(catalogue.Count(), 1); // the interrupted clear left the file as it was
}

TEST_F(CraftedCatalogue, AKatalogThatNeverEndsReadingShowsAnError) {
    test_support::TempCatalogue catalogue(
        u"CREATE VIEW katalog AS SELECT x AS id, printf('%06d', x) AS CODE, NULL AS foto, 'jpg' "
        "AS ext, 'name' AS name_tovara, 1.5 AS cost FROM "_s +
        kEndless + u";"_s);
    MakeForm(catalogue.Dir());
    EXPECT_EQ(BoxTexts(),
              std::vector<QString>{u"katalog.mdb: a statement ran past the bound of its work and "
                                   "was stopped; a trigger or a view of this catalogue may never "
                                   "end."_s});
    EXPECT_EQ(form->DBGrid1->model()->rowCount(), 1); // the closed table's one blank row
}

} // namespace
} // namespace window
