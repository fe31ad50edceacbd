// The export's own files on a real file system: pictures beside whatever is already in their
// folder, and the temporary files that killed exports left (the signals' part is
// export_interrupt_test_posix.cpp).

#include "export/errors.h"
#include "export/output_file.h"
#include "export/picture_folder.h"
#include "export/stale_files.h"
#include "export_files.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace katalog_export;
using namespace export_files;
namespace fs = std::filesystem;

namespace {

const std::string kPicture = "\xFF\xD8\xFF\xE0 new picture";

struct PlantedCase {
    const char* label;
    // Run in the picture folder's parent before the export writes pics/100001.jpg.
    std::function<void(const TempDir&)> plant;
    std::optional<ExitCode> failure;
    // The folder afterwards, and the bytes of the picture's name when it is a file.
    std::vector<std::string> tree;
};

// Windows gives the right to make a link to some users only, and Wine may make none.
void PlantLink(const std::function<void()>& make) {
    try {
        make();
    } catch (const fs::filesystem_error& error) {
        GTEST_SKIP() << "no symbolic link can be made here: " << error.code().message();
    }
}

class PictureBesidePlantedFile : public testing::TestWithParam<PlantedCase> {};

TEST_P(PictureBesidePlantedFile, NeverWritesThroughItAndLeavesNoTemporaryFile) {
    const PlantedCase& c = GetParam();
    TempDir dir;
    fs::create_directory(dir / "pics");
    WriteFile(dir / "victim", "mine");
    c.plant(dir);
    if (IsSkipped()) {
        return;
    }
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
        PlantedCase{"a_link_to_a_file",
                    [](const TempDir& d) {
                        PlantLink([&] { fs::create_symlink("../victim", d / "pics/100001.jpg"); });
                    },
                    ExitCode::LinkInFolder,
                    {"pics/", "pics/100001.jpg", "victim"}},
        PlantedCase{"a_dangling_link",
                    [](const TempDir& d) {
                        PlantLink([&] {
                            fs::create_symlink("../created-through-the-link",
                                               d / "pics/100001.jpg");
                        });
                    },
                    ExitCode::LinkInFolder,
                    {"pics/", "pics/100001.jpg", "victim"}},
        PlantedCase{"a_link_to_a_folder",
                    [](const TempDir& d) {
                        fs::create_directory(d / "elsewhere");
                        PlantLink([&] {
                            fs::create_directory_symlink("../elsewhere", d / "pics/100001.jpg");
                        });
                    },
                    ExitCode::LinkInFolder,
                    {"elsewhere/", "pics/", "pics/100001.jpg", "victim"}},
        // Renamed over, never opened: the write cannot hang on it or reach its other name.
        PlantedCase{"a_named_pipe",
                    [](const TempDir& d) {
                        if (!MakeFifo(d / "pics/100001.jpg")) {
                            GTEST_SKIP() << "the file system has no named pipes (Windows)";
                        }
                    },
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

// What killed exports of an output left beside it goes at the next export of the same output;
// the temporary file of one still running stays, as do another output's and a file made since
// this process started (an export that has not taken its hold yet; dated ahead here, since a
// file system's clock is coarser than the process's).
TEST(StaleTemporaryFiles, GoUnlessALiveExportHoldsThem) {
    TempDir dir;
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    const std::string dead = ".out.csv" + std::string(kTag) + "dead01";
    const std::string other = ".other.csv" + std::string(kTag) + "dead02";
    const std::string young = ".out.csv" + std::string(kTag) + "young3";
    for (const std::string& name : {dead, other, young}) {
        WriteFile(dir / name, "left");
    }
    fs::last_write_time(dir / dead, old);
    fs::last_write_time(dir / other, old);
    fs::last_write_time(dir / young, fs::file_time_type::clock::now() + std::chrono::hours(1));
    OutputFile live(dir / "out.csv");
    const std::vector<std::string> afterFirst = Tree(dir.Path());
    ASSERT_EQ(afterFirst.size(), 3U) << testing::PrintToString(afterFirst);
    EXPECT_EQ(std::count(afterFirst.begin(), afterFirst.end(), dead), 0);
    std::string liveName;
    for (const std::string& name : afterFirst) {
        if (name != other && name != young) {
            liveName = name;
        }
    }
    ASSERT_TRUE(liveName.starts_with(".out.csv" + std::string(kTag))) << liveName;
    fs::last_write_time(dir / liveName, old);
    {
        OutputFile second(dir / "out.csv");
        const std::vector<std::string> during = Tree(dir.Path());
        EXPECT_EQ(during.size(), 4U) << testing::PrintToString(during);
        EXPECT_EQ(std::count(during.begin(), during.end(), liveName), 1);
    }
    live.Write("done\r\n");
    live.Commit();
    EXPECT_EQ(Read(dir / "out.csv"), "done\r\n");
    std::vector<std::string> expected{other, young, "out.csv"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Tree(dir.Path()), expected);
}

} // namespace
