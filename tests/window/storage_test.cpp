// The window over odd storage: the rows show, and what the user tries to write is refused
// through the error box, with the catalogue left intact or untouched.

#include "form_fixture.h"
#include "odd_storage.h"
#include "window/catalogue_grid.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace window {
namespace {

using test_support::ScratchMount;

constexpr int kRecords = 3;

class OddStorage : public test::InFolder {
protected:
    int GridRows() const { return form->DBGrid1->model()->rowCount(); }
    // The answer is set before the key press because the confirmation box takes it while the key
    // is being handled. If no box opens, the answer goes unused.
    void DeleteCurrentRow() {
        dialogs::SetNextAnswer(QMessageBox::Ok);
        QTest::keyClick(form->DBGrid1, Qt::Key_Delete, Qt::ControlModifier);
    }
};

TEST_F(OddStorage, FullDiskShowsTheRowsAndReportsEachWriteAsFull) {
    ScratchMount disk(ScratchMount::Kind::Ext4SmallBlocks, 8192);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "no full disk to test on: " << disk.Why();
    }
    const QString path = disk.Dir() + u"/katalog.mdb";
    // The catalogue has to be written before the disk is filled, while there is still room for it.
    test_support::MakeCatalogue(path, kRecords);
    ASSERT_TRUE(disk.Fill(10));

    MakeForm(disk.Dir());
    EXPECT_EQ(BoxTexts(), std::vector<QString>{});
    EXPECT_EQ(GridRows(), kRecords);
    form->Button2->click();
    DeleteCurrentRow();
    const QString full = QStringLiteral("database or disk is full.");
    // In order: the clear button's failure, the question before the delete, and the delete's
    // failure. Confirming the question does not remove the row from the grid when the write fails.
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{full, QStringLiteral("Delete record?"), full}));
    EXPECT_EQ(GridRows(), kRecords);
    // The window is destroyed before the file is examined, so the checks see what it leaves
    // behind.
    form.reset();

    disk.Unfill();
    EXPECT_EQ(test_support::IntegrityCheck(path), u"ok");
    EXPECT_EQ(test_support::CountRecords(path), kRecords);
}

TEST_F(OddStorage, ReadOnlyMountShowsTheRowsWithoutABox) {
    ScratchMount media(ScratchMount::Kind::Tmpfs, 4096);
    if (!media.Mounted()) {
        GTEST_SKIP() << "no read-only mount to test on: " << media.Why();
    }
    const QString path = media.Dir() + u"/katalog.mdb";
    test_support::MakeCatalogue(path, kRecords);
    // Switched after the catalogue is created, since creating it needs a writable mount.
    ASSERT_TRUE(media.SetReadOnly(true));

    MakeForm(media.Dir());
    EXPECT_EQ(BoxTexts(), std::vector<QString>{});
    EXPECT_EQ(GridRows(), kRecords);
    form->Button2->click();
    // A catalogue that cannot be modified is not offered for deleting.
    DeleteCurrentRow();
    // The single box comes from the clear button. The delete key adds neither a question nor an
    // error.
    EXPECT_EQ(BoxTexts(),
              std::vector<QString>{QStringLiteral("attempt to write a readonly database.")});
    EXPECT_EQ(GridRows(), kRecords);
    form.reset();
    media.SetReadOnly(false);
}

// `boxes` lists the texts expected while the form starts, in order, before any button is pressed.
struct OtherFileCase {
    const char* name;
    QByteArray content;
    std::vector<const char*> boxes;
};

void PrintTo(const OtherFileCase& c, std::ostream* out) {
    *out << c.name;
}

class OtherFile : public OddStorage, public testing::WithParamInterface<OtherFileCase> {};

TEST_P(OtherFile, ShowsTheStartupBoxesAndStaysAsItWas) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("katalog.mdb"));
    {
        // The inner block closes the file, so its content is written out before the form opens it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(GetParam().content);
    }
    MakeForm(folder.path());
    std::vector<QString> expected;
    for (const char* box : GetParam().boxes) {
        expected.push_back(QString::fromUtf8(box));
    }
    EXPECT_EQ(BoxTexts(), expected);
    EXPECT_EQ(GridRows(), 1); // the closed table's one blank row
    form->Button2->click();
    // The clear button must fail with exactly one more box; its text is not compared.
    EXPECT_EQ(BoxTexts().size(), expected.size() + 1);
    form.reset();
    // Compared after the form is gone: the content must match byte for byte, and no side files may
    // remain next to it.
    EXPECT_EQ(test_support::FileBytes(path), GetParam().content);
    EXPECT_EQ(test_support::SideFiles(path), QStringList());
}

// SQLite takes a zero-length file as an empty database, so that case fails on the missing table.
// The foreign content is 17 * 256 = 4352 bytes, long enough to be read as a header and rejected,
// which is reported twice at startup.
INSTANTIATE_TEST_SUITE_P(
    Files, OtherFile,
    testing::Values(OtherFileCase{"Empty", QByteArray(""), {"no such table: katalog."}},
                    OtherFileCase{"Foreign",
                                  QByteArray("foreign bytes \x01\x02\xff").repeated(256),
                                  {"file is not a database.", "file is not a database."}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace window
