#include "harvest/harvest_run.h"

#include "harvest/detail/listing_rules.h"
#include "harvest/detail/page_decoding.h"
#include "harvest/detail/picture_plan.h"
#include "harvest/listing_state.h"
#include "harvest/price_conversion.h"
#include "harvest/run_stop.h"
#include "site/site_client.h"
#include "store/field.h"
#include "store/katalog_columns.h"
#include "store/run_log.h"
#include "store/table.h"

#include <QByteArray>
#include <QCoreApplication>
#include <exception>
#include <optional>

namespace harvest {
namespace {

void FetchPage(const QString& listingAddress, site::SiteClient& client) {
    QByteArray PictureBuffer;
    client.Get(listingAddress, PictureBuffer, site::BodyKind::Page);
    state::PageText = DecodePage(PictureBuffer);
}

void HarvestRow(site::SiteClient& client, store::Table& table, HarvestEchoes& echoes,
                QChar decimalSeparator, const KeepRecord& keep) {
    if (const std::optional<QString> code = FindProductCode()) {
        echoes.ShowCode(*code);
        table.Append();
        table.FieldByName(store::katalog::CODE).SetAsVariant(*code);
    }
    if (const std::optional<PictureRef> picture = FindPicture()) {
        echoes.ShowPictureAddress(picture->address);
        {
            QByteArray PictureBuffer;
            client.Get(picture->address, PictureBuffer, site::BodyKind::Picture);
            table.FieldByName(store::katalog::foto).LoadFromStream(PictureBuffer);
        }
        table.FieldByName(store::katalog::ext).SetAsVariant(picture->extension);
    }
    if (const std::optional<QString> name = FindName()) {
        echoes.ShowName(*name);
        table.FieldByName(store::katalog::name_tovara).SetAsVariant(*name);
    }
    const std::optional<QString> price = FindPrice();
    if (price) {
        store::Field& cost = table.FieldByName(store::katalog::cost);
        cost.SetAsVariant(ConvertPrice(*price, decimalSeparator));
        echoes.ShowPrice(*price);
        CutAfterPrice();
        echoes.Alert();
    }
    if (keep && table.State() == store::TableState::Inserting && !keep(table)) {
        table.Cancel();
    } else {
        table.Post();
    }
    if (!price) {
        // Without a price cut the same row start would be found again: step over its tag.
        CutAfterRowStart();
    }
}

bool StopRequested(const RunStop* stop) {
    return stop != nullptr && stop->Requested();
}

// Whether the page has a row left, asked without cutting the run's page.
bool RowLeft() {
    ListingState rest = state::Listing;
    return FindRowStart(rest).has_value();
}

// The page and its rows. A stop cuts in only where no record is half written: between rows, or
// through a fetch that the client's wait hook cut, whose row is then dropped.
RunResult WalkPage(const QString& listingAddress, site::SiteClient& client, store::Table& table,
                   HarvestEchoes& echoes, QChar decimalSeparator, const RunStop* stop,
                   const KeepRecord& keep) {
    RunResult result;
    if (StopRequested(stop)) {
        result.stopped = true;
        return result;
    }
    try {
        FetchPage(listingAddress, client);
    } catch (const RunStopped&) {
        result.stopped = true;
        return result;
    }
    client.PlanAhead(PlannedPictures(state::Listing), site::BodyKind::Picture);

    while (!StopRequested(stop)) {
        const std::optional<QString> rowTag = FindRowStart();
        if (!rowTag) {
            result.empty = result.rows == 0;
            return result;
        }
        ++result.rows;
        echoes.ShowRowTag(*rowTag);
        echoes.ShowPageRest(state::PageText.FullText(), state::PageText.Offset());
        try {
            HarvestRow(client, table, echoes, decimalSeparator, keep);
        } catch (const RunStopped&) {
            // The row's picture never came: its record goes, nothing of it is stored.
            table.Cancel();
            result.stopped = true;
            return result;
        }
        ++result.stored;
    }
    // A stop that came with the last row counts for nothing: the page was harvested whole.
    result.stopped = RowLeft();
    return result;
}

// Forgets the pictures still planned, closing a connection that still owes their answers. It
// only tidies the connection, so nothing it raises may take the place of how the run ended.
void DropPlan(site::SiteClient& client) noexcept {
    try {
        client.DropPlan();
    } catch (...) {
    }
}

} // namespace

RunResult RunHarvest(const QString& listingAddress, site::SiteClient& client, store::Table& table,
                     HarvestEchoes& echoes, QChar decimalSeparator, const RunStop* stop,
                     const KeepRecord& keep) {
    store::RunLog log(table, QCoreApplication::applicationName(), listingAddress);
    RunResult result;
    try {
        result = WalkPage(listingAddress, client, table, echoes, decimalSeparator, stop, keep);
    } catch (const std::exception& error) {
        DropPlan(client);
        log.Finish(store::RunOutcome::Failed, QString::fromUtf8(error.what()));
        throw;
    } catch (...) {
        DropPlan(client);
        log.Finish(store::RunOutcome::Failed);
        throw;
    }
    DropPlan(client);
    log.Finish(result.stopped ? store::RunOutcome::Stopped
               : result.empty ? store::RunOutcome::Empty
                              : store::RunOutcome::Completed);
    result.runId = log.RunId();
    return result;
}

} // namespace harvest
