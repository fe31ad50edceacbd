#pragma once

#include <QChar>
#include <QString>
#include <QtGlobal>
#include <functional>

namespace site {
class SiteClient;
}
namespace store {
class StopRequest;
class Table;
} // namespace store

namespace harvest {

// Where a harvest run shows what it finds. The main window implements it over its boxes; each
// call replaces the whole text of its box.
class HarvestEchoes {
public:
    virtual ~HarvestEchoes() = default;

    virtual void ShowRowTag(const QString& tag) = 0; // Edit1
    // Memo1: the page from `from` on. Given as the whole page and an offset, so that a row costs
    // the same however long the rest is.
    virtual void ShowPageRest(const QString& page, qsizetype from) = 0;
    virtual void ShowCode(const QString& code) = 0;              // Edit2
    virtual void ShowPictureAddress(const QString& address) = 0; // Edit3
    virtual void ShowName(const QString& name) = 0;              // Memo2
    virtual void ShowPrice(const QString& price) = 0;            // Edit4
    // The system's alert, once for every stored price.
    virtual void Alert() = 0;
    // The run log could not be written (the engine's message); the records still go in. Told
    // once a run, at the first failure. Echoes that have no place for it pass it over.
    virtual void ShowLogFailure(const QString& message) { static_cast<void>(message); }
};

// Echoes for a harvest without a window: shows nothing and counts the alerts.
class SilentEchoes : public HarvestEchoes {
public:
    void ShowRowTag(const QString&) override {}
    void ShowPageRest(const QString&, qsizetype) override {}
    void ShowCode(const QString&) override {}
    void ShowPictureAddress(const QString&) override {}
    void ShowName(const QString&) override {}
    void ShowPrice(const QString&) override {}
    void Alert() override { ++alerts; }

    int alerts = 0;
};

// How a run that raised no error ended.
struct RunResult {
    bool stopped = false; // ended at a row boundary because a stop was requested
    int stored = 0;       // records posted by this run that the file took
    int rows = 0;         // product rows the page held that the run reached
    bool empty = false;   // the page held no product row at all (logged as 'empty')
    qint64 runId = 0;     // the run's entry in the catalogue's run log; 0 when none was kept
};

// One harvest: fetches the listing page at listingAddress into state::PageText and stores one
// record per product row into table, fetching each picture through client. Every row start is
// handled once; a row without a price is stored and the walk goes on behind its row start tag.
// The run records itself in the catalogue's run log (store/run_log.h) as the program named by
// QCoreApplication::applicationName().
//
// Each row's record is posted behind (store::Table::PostBehind, AppendBehind): it is committed
// while the rows after it are found and echoed and their pictures fetched, and the records that
// come while the disk commits go to it together, so the run waits neither on the disk and the
// network one after the other nor on one commit per record. A record the engine refuses ends the
// run as at its own post: the records before it stored, it pending, the page cut behind it, the
// boxes showing its row again, and nothing stored of the rows after it nor their alerts sounded.
// A run that may decline records (`keep`) settles each before the next is compared.
//
// Any error ends the run where it arises and propagates unchanged; nothing is undone (a record
// started by the failing row stays pending in table).
//
// When `stop` is given and requested, the run ends at the next row boundary: the row being
// handled is finished and posted, or, when the client's wait hook cut one of its fetches with
// RunStopped, its pending record is discarded; so is a record whose post the stop interrupted
// (the table's connection given the same stop, see store::Connection::SetStop). The answers the
// client still owes are dropped.
//
// `keep`, when given, is asked before each row's post whether the pending record is to be
// stored; a record it declines is discarded instead (the row counts as handled all the same).
// The window gives none: every row is stored.
using KeepRecord = std::function<bool(store::Table& table)>;
RunResult RunHarvest(const QString& listingAddress, site::SiteClient& client, store::Table& table,
                     HarvestEchoes& echoes, QChar decimalSeparator,
                     const store::StopRequest* stop = nullptr, const KeepRecord& keep = {});

} // namespace harvest
