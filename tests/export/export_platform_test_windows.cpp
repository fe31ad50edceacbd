// The export's files where Windows differs: the names it refuses, and its stop, which comes as a
// console event rather than a signal.

#include "export/errors.h"
#include "export/picture_folder.h"
#include "export_files.h"

#include <gtest/gtest.h>
#include <string>

using namespace katalog_export;
using namespace export_files;

namespace {

// Names that are a device, or that Windows would shorten or refuse, are refused before anything
// is made: the folder stays as it was.
class NameWindowsRefuses : public testing::TestWithParam<const char*> {};

TEST_P(NameWindowsRefuses, IsUnwritableAndLeavesNothing) {
    TempDir dir;
    const PictureFolder folder(dir / "pics");
    try {
        folder.Write(GetParam(), Bytes("\xFF\xD8 picture"));
        ADD_FAILURE() << "written";
    } catch (const cli::Error& error) {
        EXPECT_EQ(ExitCode(error.Status()), ExitCode::Unwritable) << error.what();
        EXPECT_NE(std::string(error.what()).find("Windows does not accept"), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(Tree(dir.Path()), std::vector<std::string>{"pics/"});
}

INSTANTIATE_TEST_SUITE_P(Names, NameWindowsRefuses,
                         testing::Values("CON", "nul.jpg", "Com1.png", "lpt9", "a.", "a.jpg ",
                                         "a:b.jpg", "a?.jpg", "a|b", "tab\t.jpg"));

TEST(NameWindowsTakes, IsWritten) {
    TempDir dir;
    const PictureFolder folder(dir / "pics");
    for (const char* name : {"CONSOLE.jpg", "COM10.jpg", "A-1_2.jpg", "con_7.jpg"}) {
        folder.Write(name, Bytes("\xFF\xD8"));
        EXPECT_EQ(Read(dir / ("pics/" + std::string(name))), "\xFF\xD8") << name;
    }
}

// The stop's cases of the Linux suite (export_platform_test_posix.cpp), each named here with why
// it does not run.
constexpr const char* kNoConsoleEvent =
    "a stop on Windows is a console event (Ctrl+C, Ctrl+Break, close), which the suite cannot "
    "send to itself alone under Wine's ctest run: it reaches every process of the console, or "
    "none when there is no console";

TEST(Interrupted, RemovesTheUnfinishedFilesAtOnceAndStopsAtTheNextCheck) {
    GTEST_SKIP() << kNoConsoleEvent;
}

TEST(InterruptedWhileBusy, EndsAfterTheGraceOrAtASecondSignal) {
    GTEST_SKIP() << kNoConsoleEvent;
}

TEST(InterruptedAfterCommit, KeepsTheFinishedOutput) {
    GTEST_SKIP() << kNoConsoleEvent;
}

} // namespace
