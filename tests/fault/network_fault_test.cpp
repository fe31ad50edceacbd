// Network faults from the site at the listing page and at each row's picture: each ends the run
// with the client's message and leaves the state the run promises; the next run, with the site
// mended, goes on correctly from there.

#include "fault_site.h"
#include "harvest/harvest_run.h"
#include "harvest/listing_state.h"
#include "harvest_state.h"
#include "peer_socket.h"
#include "post_log.h"
#include "scripted_peer.h"
#include "site/site_client.h"
#include "store/connection.h"
#include "store/field.h"
#include "store/table.h"
#include "temp_catalogue.h"
#include "window/detail/jpeg_decoder.h"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace std::chrono_literals;
using fault::SiteRow;

constexpr auto kReadLimit = 300ms;
const std::string kHtml = "<html><body>Not here</body></html>";

enum class Fault {
    Reset,
    CloseBeforeStatus,
    ShortBody,
    Stall,
    OverlongHeader,
    HtmlAsPicture,
    EndlessBody,
    Dribble
};

struct FaultCase {
    const char* name;
    Fault fault;
    const char* message;                  // nullptr: the run completes
    const char* listingMessage = nullptr; // at the listing page, when it differs
};

const FaultCase kFaults[] = {
    {"Reset", Fault::Reset, "Socket Error # 10054\r\nConnection reset by peer."},
    {"CloseBeforeStatus", Fault::CloseBeforeStatus, "Connection Closed Gracefully."},
    // An early close under Content-Length keeps what came, without error.
    {"ShortBody", Fault::ShortBody, nullptr},
    {"StallPastReadLimit", Fault::Stall, "Socket Error # 10060\r\nConnection timed out."},
    {"OverlongHeaderLine", Fault::OverlongHeader, "Max line length exceeded."},
    {"HtmlAsPicture", Fault::HtmlAsPicture, nullptr},
    {"EndlessBody", Fault::EndlessBody, "Max picture size of 64 KiB exceeded.",
     "Max page size of 256 KiB exceeded."},
    // A hundred bytes every 30 ms: never idle, but far short of 6,000 bytes in a window.
    {"Dribble", Fault::Dribble, "Socket Error # 10060\r\nConnection timed out."},
};

site::Limits ShortLimits() {
    site::Limits limits;
    limits.connect = 1000ms;
    limits.read = kReadLimit;
    limits.slowWindow = kReadLimit;
    limits.page = 256 * 1024;
    limits.picture = 64 * 1024;
    return limits;
}

constexpr int kListing = -1; // the fault hits the listing page instead of a picture
constexpr int kRowCount = 3;

peer::Script FaultScript(Fault fault) {
    switch (fault) {
    case Fault::Reset:
        return peer::Fault::ResetAfterRequest();
    case Fault::CloseBeforeStatus:
        return peer::Fault::CloseBeforeStatus();
    case Fault::ShortBody:
        return peer::Fault::ShortBody("short", 1000);
    case Fault::Stall:
        return peer::Fault::StallThenReply(int(kReadLimit.count()) * 5,
                                           peer::Reply("HTTP/1.1 200 OK", {}, "late"));
    case Fault::OverlongHeader:
        return peer::Fault::OverlongHeaderLine(20000);
    case Fault::HtmlAsPicture:
        return {peer::Send(peer::Reply("HTTP/1.1 200 OK", {"Content-Type: text/html"}, kHtml))};
    case Fault::EndlessBody:
        return {peer::Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"),
                peer::SendRepeated("4000\r\n" + std::string(0x4000, 'e') + "\r\n", -1)};
    case Fault::Dribble: {
        peer::Script script{peer::Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")};
        for (int i = 0; i < 1000; ++i) {
            script.push_back(peer::Stall(30));
            script.push_back(peer::Send(std::string(100, 'd')));
        }
        return script;
    }
    }
    return {};
}

// What the faulty answer leaves as the row's picture when the run goes on.
std::string KeptPicture(Fault fault) {
    return fault == Fault::ShortBody ? "short" : kHtml;
}

class NetworkFault : public testing::TestWithParam<std::tuple<FaultCase, int>> {
protected:
    void SetUp() override {
        for (int i = 0; i < kRowCount; ++i) {
            rows.push_back(fault::MakeRow(i));
        }
        page = fault::ListingPage(rows);
        fault::ServeSite(server, rows, page);
        harvest::state::PageText = QStringLiteral("left by an earlier run\r\n");
        table.SetActive(true);
    }

    std::optional<std::string> Run() {
        try {
            harvest::RunHarvest(QString::fromStdString(fault::ListingAddress(server)), client,
                                table, echoes, QChar(u','));
        } catch (const std::exception& error) {
            return error.what();
        }
        return std::nullopt;
    }

    std::vector<QByteArray> Stored() const {
        std::vector<QByteArray> lines;
        for (const auto& row : catalogue.Rows(QStringLiteral(
                 "SELECT CODE, foto, ext, name_tovara, cost FROM katalog ORDER BY id"))) {
            lines.push_back(fault::EncodeRecord(row));
        }
        return lines;
    }
    std::vector<QByteArray> AllRows(std::optional<std::pair<int, std::string>> picture = {}) {
        std::vector<QByteArray> lines;
        for (int i = 0; i < kRowCount; ++i) {
            SiteRow row = rows[i];
            if (picture && picture->first == i) {
                row.picture = picture->second;
            }
            lines.push_back(fault::StoredLine(row));
        }
        return lines;
    }

    test_support::TempCatalogue catalogue;
    peer::ScriptedPeer server;
    test_support::HarvestState harvestState{QString::fromStdString(fault::SiteBase(server))};
    store::Connection connection{catalogue.Path()};
    store::Table table{connection};
    site::SiteClient client{ShortLimits()};
    harvest::SilentEchoes echoes;
    std::vector<SiteRow> rows;
    std::string page;
};

TEST_P(NetworkFault, EndsTheRunWithItsMessageAndTheNextRunGoesOn) {
    const auto& [faultCase, at] = GetParam();
    if (const char* why = peer::socket_calls::ResetArrivesAsClose();
        why != nullptr && faultCase.fault == Fault::Reset) {
        GTEST_SKIP() << why;
    }
    const std::string target =
        at == kListing ? fault::kListingTarget : fault::PictureTarget(rows[at]);
    server.RouteActions(target, FaultScript(faultCase.fault));

    const std::optional<std::string> message = Run();
    std::vector<QByteArray> expected;
    if (!faultCase.message || at == kListing) {
        if (!faultCase.message) {
            // Nothing in the answer is wrong for the client: the run stores what came.
            EXPECT_EQ(message, std::nullopt);
            expected = at == kListing ? std::vector<QByteArray>{}
                                      : AllRows(std::pair(at, KeptPicture(faultCase.fault)));
            if (at == kListing) { // the listing page itself was short or HTML without rows
                EXPECT_EQ(Stored().size(), 0u);
            } else {
                EXPECT_EQ(Stored(), expected);
            }
        } else {
            EXPECT_EQ(message,
                      std::optional<std::string>(faultCase.listingMessage ? faultCase.listingMessage
                                                                          : faultCase.message));
            EXPECT_EQ(harvest::state::PageText.ToString(),
                      QStringLiteral("left by an earlier run\r\n"));
            EXPECT_EQ(Stored().size(), 0u);
            EXPECT_EQ(table.State(), store::TableState::Browsing);
        }
    } else {
        EXPECT_EQ(message, std::optional<std::string>(faultCase.message));
        // The rows before are stored; this row's record waits with its code; the page rest
        // begins with this row.
        const auto all = AllRows();
        expected.assign(all.begin(), all.begin() + at);
        EXPECT_EQ(Stored(), expected);
        EXPECT_EQ(table.State(), store::TableState::Inserting);
        EXPECT_EQ(table.FieldByName(QStringLiteral("CODE")).AsVariant(),
                  QVariant(QString::fromStdString(rows[at].code)));
        EXPECT_TRUE(harvest::state::PageText.View().startsWith(
            QString::fromStdString(fault::RowStart(rows[at], at))));
        // The pending record, with its code only, is stored by the next run's first Append.
        expected.push_back(fault::CodeOnlyLine(rows[at]));
    }

    fault::ServeSite(server, rows, page);
    EXPECT_EQ(Run(), std::nullopt);
    const auto all = AllRows();
    expected.insert(expected.end(), all.begin(), all.end());
    EXPECT_EQ(Stored(), expected);
}

std::string CaseName(const testing::TestParamInfo<std::tuple<FaultCase, int>>& info) {
    const int at = std::get<1>(info.param);
    return std::string(std::get<0>(info.param).name) +
           (at == kListing ? std::string("AtListing") : "AtRow" + std::to_string(at));
}

INSTANTIATE_TEST_SUITE_P(EachRow, NetworkFault,
                         testing::Combine(testing::ValuesIn(kFaults),
                                          testing::Values(kListing, 0, 1, kRowCount - 1)),
                         CaseName);

// The HTML a site served as a picture is stored as it came; the preview then refuses it as a
// JPEG without a start-of-image marker.
TEST(HtmlServedAsPicture, PreviewReportsNoStartOfImage) {
    try {
        window::LoadJpeg(QByteArray::fromStdString(kHtml));
        ADD_FAILURE() << "HTML decoded as a JPEG";
    } catch (const window::JpegError& error) {
        EXPECT_EQ(error.Code(), 53);
    }
}

} // namespace
