/*
 * Pins the wording of the message boxes: the closing stop, the title taken from the program's
 * path, the message chosen from nested exceptions and the text of an application error. Those
 * rules are plain functions, called directly with sample texts. The Boxes tests record instead of
 * showing, so a box's text, title, icon and preset answer can be checked without a user.
 */
#include "window/dialogs.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <stdexcept>

namespace window {
namespace {

struct FullStopCase {
    const char* text;
    const char* shown;
};

// The quotes make an empty text or a trailing space visible in a failure report.
void PrintTo(const FullStopCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class FullStopRule : public testing::TestWithParam<FullStopCase> {};

// The last character's code decides, compared with the stop's 2E: a slash (2F), colon, question
// mark, digit or letter gets a stop, while a hyphen (2D), bracket, quote, exclamation mark or
// space does not. Empty text stays empty.
TEST_P(FullStopRule, AddsAStopAfterCharactersAboveTheStop) {
    EXPECT_EQ(WithFullStop(QString::fromUtf8(GetParam().text)),
              QString::fromUtf8(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, FullStopRule,
    testing::Values(FullStopCase{"", ""}, FullStopCase{"Socket Error", "Socket Error."},
                    FullStopCase{"Error 404", "Error 404."}, FullStopCase{"Reason:", "Reason:."},
                    FullStopCase{"Delete?", "Delete?."}, FullStopCase{"Done.", "Done."},
                    FullStopCase{"type (Null) into type (OleStr)",
                                 "type (Null) into type (OleStr)"},
                    FullStopCase{"Stop!", "Stop!"}, FullStopCase{"'x'", "'x'"},
                    FullStopCase{"trailing ", "trailing "}, FullStopCase{"a-", "a-"},
                    FullStopCase{"a/", "a/."}, FullStopCase{"Ошибка", "Ошибка."}));

struct TitleCase {
    const char* path;
    const char* title;
};

void PrintTo(const TitleCase& c, std::ostream* os) {
    *os << c.path;
}

class TitleRule : public testing::TestWithParam<TitleCase> {};

// The folder goes first, then the rest from the first stop on; of what is left the first character
// keeps its case and the others become lower case, so hArVeSt gives harvest and .hidden gives
// nothing.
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

TEST(ErrorText, ShowsTheInnermostMessageThatHasOne) {
    try {
        try {
            try {
                throw std::runtime_error("Connection refused");
            } catch (...) {
                // Must be called inside the handler, since it nests the exception being handled.
                // From the outside in, this chain reads empty, fetch failed, Connection refused;
                // the one below has its empty message innermost.
                std::throw_with_nested(std::runtime_error("fetch failed"));
            }
        } catch (...) {
            std::throw_with_nested(std::runtime_error(""));
        }
    } catch (const std::exception& error) {
        EXPECT_EQ(ErrorText(error), QStringLiteral("Connection refused."));
    }
    try {
        try {
            throw std::runtime_error("");
        } catch (...) {
            std::throw_with_nested(std::runtime_error("outer (1)"));
        }
    } catch (const std::exception& error) {
        EXPECT_EQ(ErrorText(error), QStringLiteral("outer (1)"));
    }
}

class Boxes : public testing::Test {
protected:
    void SetUp() override { dialogs::StartRecording(); }
    void TearDown() override { dialogs::StopRecording(); }
};

TEST_F(Boxes, ErrorBoxIsAStopBoxTitledAfterTheProgram) {
    ShowError(std::runtime_error("ADOTable1: Field 'foto' not found"));
    ASSERT_EQ(dialogs::Shown().size(), 1u);
    const dialogs::ShownBox& box = dialogs::Shown()[0];
    EXPECT_EQ(box.text, QStringLiteral("ADOTable1: Field 'foto' not found."));
    EXPECT_EQ(box.title, ApplicationTitle(QCoreApplication::applicationFilePath()));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
}

TEST_F(Boxes, DeleteQuestionTakesTheNextAnswerOrOk) {
    // The answer serves one question: the first call gets Cancel, the second falls back to Ok.
    dialogs::SetNextAnswer(QMessageBox::Cancel);
    EXPECT_FALSE(ConfirmDelete(nullptr));
    EXPECT_TRUE(ConfirmDelete(nullptr));
    ASSERT_EQ(dialogs::Shown().size(), 2u);
    EXPECT_EQ(dialogs::Shown()[0].text, QStringLiteral("Delete record?"));
    EXPECT_EQ(dialogs::Shown()[0].title, QStringLiteral("Confirm"));
}

TEST(ApplicationError, NamesClassModuleAddressAndMessage) {
    // The address is padded to eight upper-case hex digits, and the message follows the stop rule:
    // bad gains one, done. does not.
    EXPECT_EQ(ApplicationErrorText(QStringLiteral("harvest::MatcherError"),
                                   QStringLiteral("harvester"), 0x1a2b, QStringLiteral("bad")),
              QStringLiteral("Exception harvest::MatcherError in module harvester at 00001A2B.\n"
                             "bad.\n"));
    EXPECT_EQ(ApplicationErrorText(QStringLiteral("std::bad_alloc"), QStringLiteral("harvester"), 0,
                                   QStringLiteral("done.")),
              QStringLiteral("Exception std::bad_alloc in module harvester at 00000000.\ndone.\n"));
}

} // namespace
} // namespace window
