#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>
#include <vector>

namespace store {

class Table;

// How a logged harvest run ended.
enum class RunOutcome { Completed, Failed, Stopped, Empty };

// The catalogue's record of harvest runs, kept in two tables of its own beside katalog and made
// when first needed (make-katalog makes them too), as store/run_log.sql writes them:
//
//   CREATE TABLE harvest_run (
//       run_id INTEGER PRIMARY KEY AUTOINCREMENT,
//       program TEXT NOT NULL,          -- "harvester", "katalog-harvest"
//       listing_address TEXT NOT NULL,
//       started TEXT NOT NULL,          -- UTC, ISO 8601: 2026-12-24T15:46:22.123Z
//       ended TEXT,                     -- NULL while running, or when the program died
//       records INTEGER NOT NULL DEFAULT 0,
//       outcome TEXT,                   -- NULL while running; 'completed', 'failed', 'stopped',
//                                       -- 'empty' (the page had no product row),
//                                       -- 'interrupted' (its program died: see below)
//       message TEXT,                   -- the failure's message, else NULL
//       owner TEXT);                    -- who runs it: boot id, process id, its start time
//   CREATE TABLE harvest_record (
//       record_id INTEGER PRIMARY KEY,  -- katalog's rowid (its id column where it has one)
//       run_id INTEGER NOT NULL REFERENCES harvest_run(run_id));
//   CREATE TRIGGER katalog_unlog_deleted AFTER DELETE ON katalog ...  -- the record's row goes too
//
// A record's harvest_record row is written in the same transaction as the record's post, so
// it is exact whatever else writes the catalogue at the same time; a rowid used again by a later
// post takes the later run. The trigger deletes it with its record, whoever deletes that (the
// clear command, the grid, another program); it is made, and the rows of records deleted before
// it pruned, when a run starts on a katalog with rowids. A log made before runs had owners gets
// the column then.
//
// A run whose program died (SIGKILL, a power loss) keeps no end. Its owner tells it apart from
// a run still going in another program on the file: when a run starts, and when the runs are
// listed, a run without outcome whose owner's process is gone (or ran before this boot) gets
// the outcome 'interrupted', the count of its records still in katalog, and a message saying
// so; its end stays empty, since when it died is not known.
//
// Logging never changes a run: a catalogue that cannot take the log (read-only, a table that
// cannot be made) gives a log that records nothing, and no method throws. A write of the log
// that the engine refused is kept as Failure, for the program to tell the user.
class RunLog {
public:
    // Starts a run of `program` for `listingAddress` on the catalogue `table` is open on; from
    // now on until Finish or destruction each post of `table` records this run. The table must
    // outlive the log.
    RunLog(Table& table, const QString& program, const QString& listingAddress);
    // Detaches from the table; a run never finished keeps its end empty.
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // Writes the end time, the records stored and the outcome (once: later calls do nothing);
    // detaches from the table.
    void Finish(RunOutcome outcome, const QString& message = {});

    // The run's id in harvest_run; 0 when the catalogue keeps no log.
    qint64 RunId() const;
    // The engine's message for the first write of the log that failed (starting the run, a
    // record's run, the end); empty while every write went in, and for a catalogue this
    // program cannot modify, which keeps no log by design.
    const QString& Failure() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One run as the log holds it. A run not ended has outcome 'running' while its program runs,
// 'interrupted' once that is gone, 'unknown' when it cannot be told (a run logged without an
// owner), with the records it has stored so far.
struct LoggedRun {
    qint64 runId = 0;
    QString program;
    QString listingAddress;
    QString started;
    QString ended; // empty when not ended
    qint64 records = 0;
    QString outcome;
    QString message;
};

// Every run of the catalogue's log, oldest first; empty without a log. Ends the runs of dead
// programs as interrupted first, when the catalogue can be written.
std::vector<LoggedRun> ListRuns(Table& table);

// What keeps tables of the log's names from serving as the log (a view, another shape), one
// sentence each; empty when the log is sound or not there yet.
QStringList RunLogWarnings(Table& table);

} // namespace store
