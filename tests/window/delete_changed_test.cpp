// Ctrl+Delete on a record that another program changed or deleted after the window read the
// catalogue: the error box says so, the file keeps what that program left, the grid keeps the
// row until the catalogue is opened again. A table without rowids deletes by its key.

#include "form_fixture.h"
#include "window/catalogue_grid.h"

#include <QTest>

namespace window {
namespace {

const QString kKeyed = QStringLiteral(
    "CREATE TABLE katalog (id INTEGER PRIMARY KEY AUTOINCREMENT, CODE TEXT, foto BLOB, ext TEXT, "
    "name_tovara TEXT, cost REAL);");
const QString kWithoutRowid =
    QStringLiteral("CREATE TABLE katalog (CODE TEXT PRIMARY KEY, foto BLOB, ext TEXT, "
                   "name_tovara TEXT, cost REAL) WITHOUT ROWID;");

struct ChangedCase {
    const char* name;
    const QString* schema;
    const char* others; // run on another connection once the window shows the rows
    const char* box;    // nullptr: no box, the record is deleted
    const char* left;   // the codes in the file afterwards
    int gridRows;
};

void PrintTo(const ChangedCase& c, std::ostream* os) {
    *os << c.name;
}

class DeleteChanged : public test::InFolder, public testing::WithParamInterface<ChangedCase> {
protected:
    QString Codes(const test_support::TempCatalogue& catalogue) const {
        return catalogue
            .Rows(QStringLiteral(
                "SELECT coalesce(group_concat(CODE, ' '), '') FROM (SELECT CODE FROM katalog "
                "ORDER BY CODE)"))
            .at(0)
            .at(0)
            .toString();
    }
};

TEST_P(DeleteChanged, TheBoxSaysSoAndTheFileKeepsWhatOthersLeft) {
    const ChangedCase& c = GetParam();
    test_support::TempCatalogue catalogue(*c.schema);
    catalogue.Exec(QStringLiteral("INSERT INTO katalog (CODE, name_tovara) VALUES ('100001', "
                                  "'one'), ('100002', 'two'), ('100003', 'three');"));
    MakeForm(catalogue.Dir());
    ASSERT_EQ(form->DBGrid1->model()->rowCount(), 3);
    catalogue.Exec(QString::fromUtf8(c.others));

    QTest::keyClick(form->DBGrid1, Qt::Key_Down);
    dialogs::SetNextAnswer(QMessageBox::Ok);
    QTest::keyClick(form->DBGrid1, Qt::Key_Delete, Qt::ControlModifier);

    std::vector<QString> boxes{QStringLiteral("Delete record?")};
    if (c.box) {
        boxes.push_back(QString::fromUtf8(c.box));
    }
    EXPECT_EQ(BoxTexts(), boxes);
    if (c.box) {
        EXPECT_EQ(dialogs::Shown().back().icon, QMessageBox::Critical);
    }
    EXPECT_EQ(Codes(catalogue), QString::fromUtf8(c.left));
    EXPECT_EQ(form->DBGrid1->model()->rowCount(), c.gridRows);
    EXPECT_EQ(form->DBGrid1->currentIndex().row(), 1);
}

const char* const kChangedBox =
    "ADOTable1: Record not deleted: another program changed or deleted it since it was read.";

INSTANTIATE_TEST_SUITE_P(
    Window, DeleteChanged,
    testing::Values(
        ChangedCase{"RenamedByOthers", &kKeyed,
                    "UPDATE katalog SET name_tovara = 'renamed' WHERE CODE = '100002';",
                    kChangedBox, "100001 100002 100003", 3},
        ChangedCase{"DeletedByOthers", &kKeyed, "DELETE FROM katalog WHERE CODE = '100002';",
                    kChangedBox, "100001 100003", 3},
        ChangedCase{"WithoutRowid", &kWithoutRowid, "SELECT 1;", nullptr, "100001 100003", 2},
        ChangedCase{"WithoutRowidRenamedByOthers", &kWithoutRowid,
                    "UPDATE katalog SET name_tovara = 'renamed' WHERE CODE = '100002';",
                    kChangedBox, "100001 100002 100003", 3}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace window
