// The export's own files on a real file system: pictures beside whatever is already in their
// folder, and what a real signal leaves of an unfinished export.

#include "export/errors.h"
#include "export/interruption.h"
#include "export/output_file.h"
#include "export/picture_folder.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace katalog_export;
namespace fs = std::filesystem;

namespace {

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "export-files.XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            throw std::runtime_error("no temporary directory");
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every name under the folder, hidden ones included, sorted; folders end with "/".
std::vector<std::string> Tree(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        names.push_back(entry.path().lexically_relative(root).string() +
                        (entry.is_directory() && !entry.is_symlink() ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::span<const unsigned char> Bytes(const std::string& text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

const std::string kPicture = "\xFF\xD8\xFF\xE0 new picture";

struct PlantedCase {
    const char* label;
    // Run in the picture folder's parent before the export writes pics/100001.jpg.
    std::function<void(const TempDir&)> plant;
    std::optional<ExitCode> failure;
    // The folder afterwards, and the bytes of the picture's name when it is a file.
    std::vector<std::string> tree;
};

class PictureBesidePlantedFile : public testing::TestWithParam<PlantedCase> {};

TEST_P(PictureBesidePlantedFile, NeverWritesThroughItAndLeavesNoTemporaryFile) {
    const PlantedCase& c = GetParam();
    TempDir dir;
    fs::create_directory(dir / "pics");
    WriteFile(dir / "victim", "mine");
    c.plant(dir);
    const PictureFolder folder(dir / "pics");
    std::optional<ExitCode> failure;
    std::string message;
    try {
        folder.Write("100001.jpg", Bytes(kPicture));
    } catch (const cli::Error& error) {
        failure = ExitCode(error.Status());
        message = error.what();
    }
    EXPECT_EQ(failure, c.failure) << message;
    if (failure) {
        EXPECT_NE(message.find(dir / "pics/100001.jpg"), std::string::npos) << message;
    } else {
        EXPECT_EQ(Read(dir / "pics/100001.jpg"), kPicture);
        EXPECT_FALSE(fs::is_symlink(dir / "pics/100001.jpg"));
    }
    EXPECT_EQ(Read(dir / "victim"), "mine");
    EXPECT_EQ(Tree(dir.Path()), c.tree);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PictureBesidePlantedFile,
    testing::Values(
        PlantedCase{
            "nothing", [](const TempDir&) {}, std::nullopt, {"pics/", "pics/100001.jpg", "victim"}},
        PlantedCase{"an_older_picture",
                    [](const TempDir& d) { WriteFile(d / "pics/100001.jpg", "older"); },
                    std::nullopt,
                    {"pics/", "pics/100001.jpg", "victim"}},
        PlantedCase{
            "a_link_to_a_file",
            [](const TempDir& d) { fs::create_symlink("../victim", d / "pics/100001.jpg"); },
            ExitCode::LinkInFolder,
            {"pics/", "pics/100001.jpg", "victim"}},
        PlantedCase{"a_dangling_link",
                    [](const TempDir& d) {
                        fs::create_symlink("../created-through-the-link", d / "pics/100001.jpg");
                    },
                    ExitCode::LinkInFolder,
                    {"pics/", "pics/100001.jpg", "victim"}},
        PlantedCase{"a_link_to_a_folder",
                    [](const TempDir& d) {
                        fs::create_directory(d / "elsewhere");
                        fs::create_directory_symlink("../elsewhere", d / "pics/100001.jpg");
                    },
                    ExitCode::LinkInFolder,
                    {"elsewhere/", "pics/", "pics/100001.jpg", "victim"}},
        // Renamed over, never opened: the write cannot hang on it or reach its other name.
        PlantedCase{
            "a_named_pipe",
            [](const TempDir& d) { ASSERT_EQ(::mkfifo((d / "pics/100001.jpg").c_str(), 0644), 0); },
            std::nullopt,
            {"pics/", "pics/100001.jpg", "victim"}},
        PlantedCase{
            "a_hard_link",
            [](const TempDir& d) { fs::create_hard_link(d / "victim", d / "pics/100001.jpg"); },
            std::nullopt,
            {"pics/", "pics/100001.jpg", "victim"}},
        PlantedCase{"a_folder",
                    [](const TempDir& d) { fs::create_directory(d / "pics/100001.jpg"); },
                    ExitCode::Unwritable,
                    {"pics/", "pics/100001.jpg/", "victim"}}),
    [](const auto& info) { return std::string(info.param.label); });

void PrintTo(const PlantedCase& c, std::ostream* out) {
    *out << c.label;
}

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
