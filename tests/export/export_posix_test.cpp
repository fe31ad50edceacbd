// katalog-export beside the harvest driver, a POSIX child process.

#include "child_process.h"
#include "export_run.h"
#include "fault_site.h"
#include "scripted_peer.h"
#include "temp_catalogue.h"

#include <QDir>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace export_test;
using test_support::TempCatalogue;

// Each export during a harvest by another process is a consistent snapshot: whole records of
// the listing in order, never fewer than an earlier export saw.
TEST(ExportDuringHarvest, SeesWholeRecordsAndNeverBlocksTheHarvest) {
    TempCatalogue catalogue;
    peer::ScriptedPeer server;
    std::vector<fault::SiteRow> rows;
    for (int i = 0; i < 1500; ++i) {
        rows.push_back(fault::MakeRow(i, 2048));
    }
    fault::ServeSite(server, rows, fault::ListingPage(rows));
    const std::string dir = catalogue.Dir().toStdString();
    fault::ChildProcess harvest(HARVEST_DRIVER,
                                {"harvest", catalogue.Path().toStdString(),
                                 fault::ListingAddress(server), fault::SiteBase(server), ""},
                                dir + "/harvest.out");
    int exports = 0, during = 0;
    qsizetype seen = 0;
    bool ended = false;
    while (!ended) {
        ended = harvest.Ended();
        const Result result =
            RunExport({QStringLiteral("--pictures"), QStringLiteral("pics"),
                       QStringLiteral("--no-bom"), QStringLiteral("-o"), QStringLiteral("out.csv")},
                      catalogue.Dir());
        ASSERT_EQ(result.exit, 0) << result.err.toStdString();
        ++exports;
        const QList<QByteArray> lines =
            FileBytes(catalogue.Dir() + QStringLiteral("/out.csv")).split('\n');
        const qsizetype records = lines.size() - 2; // header and the empty rest after the last
        ASSERT_GE(records, seen);
        seen = records;
        during += !ended && records > 0 && records < qsizetype(rows.size());
        for (qsizetype i = 0; i < records; ++i) {
            const fault::SiteRow& row = rows[std::size_t(i)];
            // The harvested field is the run's start when the harvest keeps a log, else empty.
            const QList<QByteArray> fields = lines[i + 1].split(';');
            ASSERT_EQ(fields.size(), 7) << lines[i + 1].toStdString();
            const std::string expected = std::to_string(i + 1) + ';' + row.code + ';' + row.name +
                                         ';' + std::to_string(int(row.cost)) + ".5;" + row.ext +
                                         ';' + row.code + '.' + row.ext + "\r";
            ASSERT_EQ(fields.mid(0, 6).join(';').toStdString() + '\r', expected);
            const QByteArray harvested = fields[6].chopped(1); // the line's CR
            ASSERT_TRUE(harvested.isEmpty() || harvested.endsWith('Z')) << harvested.toStdString();
        }
    }
    EXPECT_EQ(harvest.Wait(), 0);
    EXPECT_EQ(fault::ReadFile(dir + "/harvest.out"), "ok\n");
    EXPECT_EQ(seen, qsizetype(rows.size()));
    EXPECT_GT(during, 0) << "no export overlapped the harvest (" << exports << " exports)";
    EXPECT_EQ(FileBytes(catalogue.Dir() + QStringLiteral("/pics/100001.gif")),
              QByteArray::fromStdString(rows[1].picture));
}

} // namespace
