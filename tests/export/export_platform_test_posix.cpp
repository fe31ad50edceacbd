// What a real signal leaves of an unfinished export: the handler's removals, the grace and the
// second signal, in child processes.

#include "export/errors.h"
#include "export/interruption.h"
#include "export/output_file.h"
#include "export/picture_folder.h"
#include "export_files.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace katalog_export;
using namespace export_files;

namespace {

// A real signal in a child process in the middle of an export's writes: the handler removes
// the output's temporary file and the picture being written at once, before anything unwinds;
// a picture already whole stays; the export stops at its next check with 128 plus the signal.
class Interrupted : public testing::TestWithParam<int> {};

TEST_P(Interrupted, RemovesTheUnfinishedFilesAtOnceAndStopsAtTheNextCheck) {
    const int signal = GetParam();
    TempDir dir;
    const std::string whole = "\xFF\xD8 whole";
    const std::vector<std::string> left{"pics/", "pics/100001.jpg"};
    EXPECT_EXIT(
        {
            const InterruptHandlers handlers;
            try {
                OutputFile out(dir / "out.csv");
                out.Write("id;CODE\r\n1;100001\r\n");
                const PictureFolder folder(dir / "pics");
                folder.Write("100001.jpg", Bytes(whole));
                PendingPicture picture = folder.Start("100002.jpg");
                picture.Append(Bytes(std::string(100000, 'x')));
                std::raise(signal);
                if (Tree(dir.Path()) != left) {
                    std::_Exit(1); // still there while their owners live
                }
                CheckInterrupted();
                std::_Exit(2);
            } catch (const cli::Error& error) {
                std::_Exit(error.Status());
            }
        },
        testing::ExitedWithCode(128 + signal), "");
    EXPECT_EQ(Tree(dir.Path()), left);
    EXPECT_EQ(Read(dir / "pics/100001.jpg"), whole);
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// An export busy where it checks nothing still ends: after a short grace, or at a second
// signal, with the status of the first and the unfinished files removed.
TEST(InterruptedWhileBusy, EndsAfterTheGraceOrAtASecondSignal) {
    for (const bool second : {false, true}) {
        TempDir dir;
        EXPECT_EXIT(
            {
                const InterruptHandlers handlers;
                OutputFile out(dir / "out.csv");
                std::raise(SIGHUP);
                if (second) {
                    std::raise(SIGINT);
                }
                // A file made after the first signal goes too.
                const PictureFolder folder(dir / "pics");
                PendingPicture picture = folder.Start("100001.jpg");
                for (;;) {
                    ::pause();
                }
            },
            testing::ExitedWithCode(128 + SIGHUP), "");
        // The second signal came before the picture folder was made.
        EXPECT_EQ(Tree(dir.Path()),
                  second ? std::vector<std::string>{} : std::vector<std::string>{"pics/"});
    }
}

// After a commit the output is the export's result: a later signal leaves it.
TEST(InterruptedAfterCommit, KeepsTheFinishedOutput) {
    TempDir dir;
    EXPECT_EXIT(
        {
            const InterruptHandlers handlers;
            OutputFile out(dir / "out.csv");
            out.Write("done\r\n");
            out.Commit();
            std::raise(SIGTERM);
            std::_Exit(cli::StopSignals::Status() == 128 + SIGTERM ? 143 : 1);
        },
        testing::ExitedWithCode(128 + SIGTERM), "");
    EXPECT_EQ(Tree(dir.Path()), std::vector<std::string>{"out.csv"});
    EXPECT_EQ(Read(dir / "out.csv"), "done\r\n");
}

} // namespace
