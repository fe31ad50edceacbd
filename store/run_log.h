#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>

namespace store {

class Table;

// How a logged harvest run ended.
enum class RunOutcome { Completed, Failed, Stopped };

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
//       outcome TEXT,                   -- NULL while running; 'completed', 'failed', 'stopped'
//       message TEXT);                  -- the failure's message, else NULL
//   CREATE TABLE harvest_record (
//       record_id INTEGER PRIMARY KEY,  -- katalog's rowid (its id column where it has one)
//       run_id INTEGER NOT NULL REFERENCES harvest_run(run_id));
//
// A record's harvest_record row is written in the same transaction as the record's post, so
// it is exact whatever else writes the catalogue at the same time; a rowid used again by a later
// post takes the later run.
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

} // namespace store
