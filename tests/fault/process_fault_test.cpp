// The harvest as a separate process: killed at random moments, sharing its catalogue with a
// second writer, and fed bodies of a hundred megabytes.

#include "child_process.h"
#include "fault_site.h"
#include "post_log.h"
#include "scripted_peer.h"
#include "store/table.h"
#include "temp_catalogue.h"

#include <QFile>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;
using fault::ChildProcess;
using fault::SiteRow;

// Under AddressSanitizer freed memory is held back a while, and a child started by
// posix_spawn counts the peak of the suite's own memory as its own (its exec leaves the shared
// address space's high-water mark in the child's count), which after the kills is most of a
// gigabyte there: the figure does not tell how much the harvest took.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryMeasurable = false;
#else
constexpr bool kMemoryMeasurable = true;
#endif

const QString kSelectRecords =
    QStringLiteral("SELECT CODE, foto, ext, name_tovara, cost FROM katalog ORDER BY id");

std::vector<std::string> StoredLines(const test_support::TempCatalogue& catalogue) {
    std::vector<std::string> lines;
    for (const auto& row : catalogue.Rows(kSelectRecords)) {
        lines.push_back(fault::EncodeRecord(row).toStdString());
    }
    return lines;
}

std::string IntegrityCheck(const test_support::TempCatalogue& catalogue) {
    const auto rows = catalogue.Rows(QStringLiteral("PRAGMA integrity_check"));
    return rows.empty() || rows[0].empty() ? std::string() : rows[0][0].toString().toStdString();
}

std::vector<SiteRow> Rows(int count, std::size_t pictureBytes = 1024) {
    std::vector<SiteRow> rows;
    for (int i = 0; i < count; ++i) {
        rows.push_back(fault::MakeRow(i, pictureBytes));
    }
    return rows;
}

// The complete lines of a file that only grows, reading only what came since the last look:
// the wait for the posts looks every half millisecond, and a read of the whole log at each look
// took the processor from the harvest it waits for.
class GrowingLines {
public:
    explicit GrowingLines(const std::string& path) : path_(path) {}

    std::size_t Count() {
        if (!file_.is_open()) {
            file_.open(path_, std::ios::binary);
        }
        file_.clear();
        char chunk[65536];
        while (file_.read(chunk, sizeof chunk) || file_.gcount() > 0) {
            count_ += std::size_t(std::count(chunk, chunk + file_.gcount(), '\n'));
        }
        return count_;
    }

private:
    std::string path_;
    std::ifstream file_;
    std::size_t count_ = 0;
};

class HarvestProcess : public testing::Test {
protected:
    ChildProcess StartHarvest(const test_support::TempCatalogue& catalogue,
                              const std::string& postLog) {
        return ChildProcess(HARVEST_DRIVER,
                            {"harvest", catalogue.Path().toStdString(),
                             fault::ListingAddress(server), fault::SiteBase(server), postLog},
                            catalogue.Dir().toStdString() + "/harvest.out");
    }
    static std::string Output(const test_support::TempCatalogue& catalogue,
                              const char* name = "harvest.out") {
        return fault::ReadFile(catalogue.Dir().toStdString() + '/' + name);
    }

    peer::ScriptedPeer server;
};

// Every kill leaves a sound file that holds exactly the logged records (plus at most those whose
// commit landed just before the kill: one transaction's worth), each equal to what its row says.
TEST_F(HarvestProcess, KilledAtRandomMomentsKeepsEveryPostedRecord) {
    constexpr int kRows = 1500;
    const auto rows = Rows(kRows);
    fault::ServeSite(server, rows, fault::ListingPage(rows));
    std::vector<std::string> expected;
    for (const SiteRow& row : rows) {
        expected.push_back(fault::StoredLine(row).toStdString());
    }

    std::mt19937 random(20261222);
    for (int kill = 0; kill < 50; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        test_support::TempCatalogue catalogue;
        const std::string postLog = catalogue.Dir().toStdString() + "/posts.log";
        const std::size_t waitForPosts = random() % kRows;
        const auto extraDelay = std::chrono::microseconds(random() % 3000);

        ChildProcess harvest = StartHarvest(catalogue, postLog);
        GrowingLines posts(postLog);
        // Bounded wait for the chosen number of posts (the driver may also finish first).
        for (int polls = 0; polls < 20000 && !harvest.Ended(); ++polls) {
            if (posts.Count() >= waitForPosts) {
                break;
            }
            std::this_thread::sleep_for(500us);
        }
        std::this_thread::sleep_for(extraDelay);
        harvest.Kill();

        ASSERT_EQ(IntegrityCheck(catalogue), "ok");
        const auto logged = fault::CompleteLines(postLog);
        const auto stored = StoredLines(catalogue);
        ASSERT_GE(stored.size(), logged.size());
        ASSERT_LE(stored.size(), logged.size() + std::size_t(store::Table::kMostPerCommit));
        ASSERT_LE(stored.size(), expected.size());
        for (std::size_t i = 0; i < stored.size(); ++i) {
            ASSERT_EQ(stored[i], expected[i]) << "record " << i;
            if (i < logged.size()) {
                ASSERT_EQ(logged[i], stored[i]) << "record " << i;
            }
        }
    }
}

// A second program stores a record every 100 ms while the harvest posts its rows (each picture
// held back a little so that the two overlap): both finish without error and nothing is lost.
TEST_F(HarvestProcess, SecondWriterEvery100MsLosesNothing) {
    constexpr int kRows = 60;
    const auto rows = Rows(kRows);
    fault::ServeSite(server, rows, fault::ListingPage(rows));
    for (const SiteRow& row : rows) {
        server.RouteActions(
            fault::PictureTarget(row),
            peer::Fault::StallThenReply(50, peer::Reply("HTTP/1.1 200 OK", {}, row.picture)));
    }

    test_support::TempCatalogue catalogue;
    const std::string dir = catalogue.Dir().toStdString();
    const std::string stopFile = dir + "/stop";
    ChildProcess writer(HARVEST_DRIVER,
                        {"write", catalogue.Path().toStdString(), dir + "/writer.log", stopFile},
                        dir + "/writer.out");
    ChildProcess harvest = StartHarvest(catalogue, dir + "/posts.log");
    const int harvestExit = harvest.Wait();
    QFile(QString::fromStdString(stopFile)).open(QIODevice::WriteOnly);
    const int writerExit = writer.Wait();

    EXPECT_EQ(harvestExit, 0) << Output(catalogue);
    EXPECT_EQ(writerExit, 0) << Output(catalogue, "writer.out");
    const auto writes = fault::CompleteLines(dir + "/writer.log");
    EXPECT_GT(writes.size(), 10u) << "the writer did not overlap the harvest";

    std::vector<std::string> harvested;
    std::vector<std::string> written;
    for (const std::string& line : StoredLines(catalogue)) {
        (line.rfind("t:57", 0) == 0 ? written : harvested).push_back(line); // "W..." codes
    }
    std::vector<std::string> expected;
    for (const SiteRow& row : rows) {
        expected.push_back(fault::StoredLine(row).toStdString());
    }
    EXPECT_EQ(harvested, expected);
    EXPECT_EQ(written, writes);
    EXPECT_EQ(fault::CompleteLines(dir + "/posts.log"), expected);
}

// A 100 MB listing page (a megabyte of comment behind each of 100 rows) and a 50 MB picture:
// the harvest stores every row and its peak memory stays within a small multiple of the bodies.
TEST_F(HarvestProcess, HundredMegabytePageAndFiftyMegabytePicture) {
    constexpr std::size_t kMiB = 1024 * 1024;
    auto rows = Rows(100);
    rows[0] = fault::MakeRow(0, 50 * kMiB);
    const std::string page = fault::ListingPage(rows, kMiB - 64);
    ASSERT_GE(page.size(), 100 * kMiB);
    fault::ServeSite(server, rows, page);

    test_support::TempCatalogue catalogue;
    ChildProcess harvest = StartHarvest(catalogue, {});
    ASSERT_EQ(harvest.Wait(), 0) << Output(catalogue);
    EXPECT_EQ(Output(catalogue), "ok\n");

    std::vector<std::string> expected;
    for (const SiteRow& row : rows) {
        expected.push_back(fault::StoredLine(row).toStdString());
    }
    EXPECT_EQ(StoredLines(catalogue), expected);

    if (harvest.PeakRssKiB() == 0) {
        GTEST_SKIP() << fault::kNoPeakMemory;
    }
    const double bodiesMiB = double(page.size() + rows[0].picture.size()) / kMiB;
    const double peakMiB = harvest.PeakRssKiB() / 1024.0;
    RecordProperty("peak_rss_mib", std::to_string(peakMiB));
    std::printf("peak RSS %.0f MiB for %.0f MiB of bodies (%.2f times)\n", peakMiB, bodiesMiB,
                peakMiB / bodiesMiB);
    if (kMemoryMeasurable) {
        EXPECT_LT(peakMiB, 6 * bodiesMiB);
    }
}

} // namespace
