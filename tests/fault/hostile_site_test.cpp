// The harvest as a separate process against a site that lies about its lengths, dribbles, or
// never ends a body: the run ends with the client's message, the rows before are stored, and the
// process's memory stays within the body limits.

#include "child_process.h"
#include "fault_site.h"
#include "post_log.h"
#include "scripted_peer.h"
#include "temp_catalogue.h"

#include <gtest/gtest.h>

namespace {

using fault::ChildProcess;
using fault::SiteRow;

constexpr double kMiB = 1024 * 1024;
// What the driver holds besides the bodies: libraries, the catalogue, the page text of small
// pages.
constexpr double kBaseMiB = 48;
const std::string kTimeout = "Socket Error # 10060\r\nConnection timed out.";

// Under AddressSanitizer the address space is mostly shadow, and freed memory is held back a
// while, so neither figure tells how much the harvest took.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryMeasurable = false;
#else
constexpr bool kMemoryMeasurable = true;
#endif

class HostileSite : public testing::Test {
protected:
    void Serve(int rowCount) {
        for (int i = 0; i < rowCount; ++i) {
            rows.push_back(fault::MakeRow(i, 200));
        }
        fault::ServeSite(server, rows, fault::ListingPage(rows));
    }

    // Runs the harvest to its end; returns its output.
    std::string Harvest(const std::string& slowWindowMs = {},
                        const std::string& addressSpaceMiB = {}) {
        ChildProcess harvest(HARVEST_DRIVER,
                             {"harvest", catalogue.Path().toStdString(),
                              fault::ListingAddress(server), fault::SiteBase(server), "", "",
                              slowWindowMs, addressSpaceMiB},
                             catalogue.Dir().toStdString() + "/harvest.out");
        exitCode = harvest.Wait();
        peakMiB = harvest.PeakRssKiB() / 1024.0;
        return fault::ReadFile(catalogue.Dir().toStdString() + "/harvest.out");
    }

    std::vector<std::string> Stored() const {
        std::vector<std::string> lines;
        for (const auto& row : catalogue.Rows(QStringLiteral(
                 "SELECT CODE, foto, ext, name_tovara, cost FROM katalog ORDER BY id"))) {
            lines.push_back(fault::EncodeRecord(row).toStdString());
        }
        return lines;
    }
    std::vector<std::string> StoredLines(int count) const {
        std::vector<std::string> lines;
        for (int i = 0; i < count; ++i) {
            lines.push_back(fault::StoredLine(rows[i]).toStdString());
        }
        return lines;
    }

    peer::ScriptedPeer server;
    test_support::TempCatalogue catalogue;
    std::vector<SiteRow> rows;
    int exitCode = -1;
    double peakMiB = 0;
};

// Every picture announces a petabyte and closes after its 200 bytes. Each is stored with exactly
// its bytes, and the run fits an address space that room reserved for the announcements and kept
// with the records would burst.
TEST_F(HostileSite, LyingLengthsReserveNothing) {
    Serve(300);
    for (const SiteRow& row : rows) {
        server.RouteActions(
            fault::PictureTarget(row),
            {peer::Send("HTTP/1.1 200 OK\r\nContent-Length: 1000000000000000\r\n\r\n" +
                        row.picture),
             peer::Close()});
    }
    std::string output = Harvest({}, kMemoryMeasurable ? "1024" : "");
    // The driver stops before the run where the system takes the limit but does not hold to it.
    const bool limitIgnored = exitCode == 4;
    if (limitIgnored) {
        output = Harvest();
    }
    EXPECT_EQ(output, "ok\n");
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(Stored(), StoredLines(300));
    if (limitIgnored) {
        GTEST_SKIP() << "this system holds a process to no memory limit (Wine takes a job "
                        "object's limit and ignores it): the records are checked, the memory "
                        "they fit in is not";
    }
}

// A picture that comes a hundred bytes at a time: the run ends with the read limit's message
// once a window passes short of the minimum.
TEST_F(HostileSite, DribblingPictureEndsTheRunWithTheTimeout) {
    Serve(3);
    peer::Script dribble{peer::Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")};
    for (int i = 0; i < 1000; ++i) {
        dribble.push_back(peer::Stall(50));
        dribble.push_back(peer::Send(std::string(100, 'd')));
    }
    server.RouteActions(fault::PictureTarget(rows[1]), dribble);
    EXPECT_EQ(Harvest("400"), "error: " + kTimeout + "\n");
    EXPECT_EQ(Stored(), StoredLines(1));
}

TEST_F(HostileSite, EndlessPictureEndsTheRunAtItsLimit) {
    Serve(3);
    server.RouteActions(
        fault::PictureTarget(rows[2]),
        {peer::Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"),
         peer::SendRepeated("100000\r\n" + std::string(1 << 20, 'j') + "\r\n", -1)});
    EXPECT_EQ(Harvest(), "error: Max picture size of 64 MiB exceeded.\n");
    EXPECT_EQ(Stored(), StoredLines(2));
    if (peakMiB == 0) {
        GTEST_SKIP() << fault::kNoPeakMemory;
    }
    std::printf("peak RSS %.0f MiB for a 64 MiB limit\n", peakMiB);
    if (kMemoryMeasurable) {
        EXPECT_LT(peakMiB, 64 + kBaseMiB);
    }
}

TEST_F(HostileSite, EndlessPageEndsTheRunAtItsLimit) {
    Serve(3);
    server.RouteActions(fault::kListingTarget, {peer::Send("HTTP/1.1 200 OK\r\n\r\n"),
                                                peer::SendRepeated(std::string(1 << 20, 'p'), -1)});
    EXPECT_EQ(Harvest(), "error: Max page size of 256 MiB exceeded.\n");
    EXPECT_TRUE(Stored().empty());
    if (peakMiB == 0) {
        GTEST_SKIP() << fault::kNoPeakMemory;
    }
    std::printf("peak RSS %.0f MiB for a 256 MiB limit\n", peakMiB);
    if (kMemoryMeasurable) {
        EXPECT_LT(peakMiB, 256 + kBaseMiB);
    }
}

} // namespace
