// How a harvest run records itself in the catalogue's run log: completed, stopped, or failed with
// the message the user saw, and which records it stored.

#include "harvest/harvest_run.h"
#include "harvest/run_stop.h"
#include "harvest_run_fixture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using namespace listing_page;
using namespace run_fixture;

// `records` counts the rows posted by the end of the run; a record still pending at a failure is
// not among them.
struct OutcomeCase {
    const char* name;
    bool mixerPictureServed;
    bool stopAtSecondRow;
    const char* outcome;
    const char* message; // nullptr: none
    int records;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.name;
}

// Echoes that ask for a stop when the second row starts.
struct StopAtSecondRow : RecordingEchoes {
    // Not owned; null lets the run go on to its end.
    harvest::RunStop* stop = nullptr;
    int rows = 0;
    void ShowRowTag(const QString& tag) override {
        RecordingEchoes::ShowRowTag(tag);
        // The request comes while the second row is starting. The run still finishes that row and
        // ends before the third, which is why the stopped case expects two records.
        if (++rows == 2 && stop != nullptr) {
            stop->Request();
        }
    }
};

class RunOutcome : public HarvestRun, public testing::WithParamInterface<OutcomeCase> {};

TEST_P(RunOutcome, IsLoggedWithTheRecordsTheRunStored) {
    const OutcomeCase& c = GetParam();
    const std::vector<Product> products{kKettle, kMixer, kIron};
    ServePage(Ansi(Page(products)));
    ServePicture(kKettle);
    ServePicture(kIron);
    // Without this route the mixer's picture answers 404 and the run fails in its second row.
    if (c.mixerPictureServed) {
        ServePicture(kMixer);
    }
    harvest::RunStop stop;
    StopAtSecondRow stopping;
    stopping.stop = c.stopAtSecondRow ? &stop : nullptr;

    // Keeps its initial value when the run throws, so it is checked only in the cases without a
    // message.
    harvest::RunResult result;
    QString failure;
    try {
        result = harvest::RunHarvest(ListingAddress(), client, table, stopping, u'.', &stop);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }

    const auto runs = catalogue.Rows(
        u"SELECT run_id, program, listing_address, records, outcome, message FROM harvest_run"_s);
    ASSERT_EQ(runs.size(), 1u);
    const auto& run = runs[0];
    EXPECT_EQ(run[1], QVariant(QCoreApplication::applicationName()));
    EXPECT_EQ(run[2], QVariant(ListingAddress()));
    EXPECT_EQ(run[3], QVariant(qint64(c.records)));
    EXPECT_EQ(run[4], QVariant(QString::fromUtf8(c.outcome)));
    // A run that did not fail has no value in the message column, rather than an empty text.
    EXPECT_EQ(run[5], c.message ? QVariant(QString::fromUtf8(c.message)) : QVariant());
    // The join counts only log entries whose record is really in the catalogue, so an entry
    // pointing to a missing row would make the count fall short.
    const auto logged =
        catalogue.Rows(u"SELECT k.CODE FROM harvest_record r JOIN katalog k ON k.id = r.record_id "
                       u"WHERE r.run_id = "_s +
                       run[0].toString() + u" ORDER BY k.id"_s);
    EXPECT_EQ(int(logged.size()), c.records);
    // The logged message has to be the same text that the caller gets from the exception.
    if (c.message != nullptr) {
        EXPECT_EQ(failure, QString::fromUtf8(c.message));
    } else {
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        EXPECT_EQ(result.runId, run[0].toLongLong());
        EXPECT_EQ(result.stored, c.records);
        EXPECT_EQ(result.stopped, c.stopAtSecondRow);
    }
}

// Three products are listed in each case: all three are stored, two before the stop, or just the
// kettle before the 404. The last argument puts the case's name into the test's name, so it must
// be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Ends, RunOutcome,
    testing::Values(OutcomeCase{"Completed", true, false, "completed", nullptr, 3},
                    OutcomeCase{"Stopped", true, true, "stopped", nullptr, 2},
                    OutcomeCase{"Failed", false, false, "failed", "HTTP/1.1 404 Not Found", 1}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

} // namespace
