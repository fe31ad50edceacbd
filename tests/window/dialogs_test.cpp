/*
 * Checks the texts, titles and icons of the program's boxes without showing one. ApplicationTitle
 * and ApplicationErrorText are compared directly as functions of their arguments. The Boxes
 * fixture records what ShowError and ConfirmDelete would display, and recording must start before
 * the call and stop afterwards.
 */
#include "window/dialogs.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <stdexcept>

namespace window {
namespace {

struct TitleCase {
    const char* path;
    const char* title;
};

void PrintTo(const TitleCase& c, std::ostream* os) {
    *os << c.path;
}

class TitleRule : public testing::TestWithParam<TitleCase> {};

// The title ends at the first stop, so grab.tool.exe gives "grab" and .hidden gives nothing. The
// first letter keeps its case and the rest goes lower: HARVEST gives "Harvest", hArVeSt gives
// "harvest".
TEST_P(TitleRule, TakesTheFileNameUpToItsFirstStop) {
    EXPECT_EQ(ApplicationTitle(QString::fromUtf8(GetParam().path)),
              QString::fromUtf8(GetParam().title));
}

INSTANTIATE_TEST_SUITE_P(Names, TitleRule,
                         testing::Values(TitleCase{"C:/Program/HARVEST.EXE", "Harvest"},
                                         TitleCase{"/opt/grab.tool.exe", "grab"},
                                         TitleCase{"/usr/bin/harvester", "harvester"},
                                         TitleCase{"/x/hArVeSt", "harvest"},
                                         TitleCase{"/x/.hidden", ""}));

class Boxes : public testing::Test {
protected:
    void SetUp() override { dialogs::StartRecording(); }
    void TearDown() override { dialogs::StopRecording(); }
};

TEST_F(Boxes, ErrorBoxIsAStopBoxTitledAfterTheProgram) {
    // The message comes without a final stop and the box adds one.
    ShowError(std::runtime_error("ADOTable1: Field 'foto' not found"));
    ASSERT_EQ(dialogs::Shown().size(), 1u);
    const dialogs::ShownBox& box = dialogs::Shown()[0];
    EXPECT_EQ(box.text, QStringLiteral("ADOTable1: Field 'foto' not found."));
    EXPECT_EQ(box.title, ApplicationTitle(QCoreApplication::applicationFilePath()));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
}

TEST_F(Boxes, DeleteQuestionTakesTheNextAnswerOrOk) {
    // The set answer serves one question: the first call takes Cancel, the second falls back to
    // Ok.
    dialogs::SetNextAnswer(QMessageBox::Cancel);
    EXPECT_FALSE(ConfirmDelete(nullptr));
    EXPECT_TRUE(ConfirmDelete(nullptr));
    ASSERT_EQ(dialogs::Shown().size(), 2u);
    EXPECT_EQ(dialogs::Shown()[0].text, QStringLiteral("Delete record?"));
    EXPECT_EQ(dialogs::Shown()[0].title, QStringLiteral("Confirm"));
}

TEST(ApplicationError, NamesClassModuleAddressAndMessage) {
    // The address is padded to eight upper-case hex digits, 0x1a2b becoming 00001A2B.
    EXPECT_EQ(ApplicationErrorText(QStringLiteral("harvest::MatcherError"),
                                   QStringLiteral("harvester"), 0x1a2b, QStringLiteral("bad")),
              QStringLiteral("Exception harvest::MatcherError in module harvester at 00001A2B.\n"
                             "bad.\n"));
    // A message that already ends in a stop does not get a second one.
    EXPECT_EQ(ApplicationErrorText(QStringLiteral("std::bad_alloc"), QStringLiteral("harvester"), 0,
                                   QStringLiteral("done.")),
              QStringLiteral("Exception std::bad_alloc in module harvester at 00000000.\ndone.\n"));
}

} // namespace
} // namespace window
