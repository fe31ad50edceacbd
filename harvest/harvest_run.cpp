#include "harvest/harvest_run.h"

#include "harvest/detail/listing_rules.h"
#include "harvest/detail/page_decoding.h"
#include "harvest/detail/picture_plan.h"
#include "harvest/listing_state.h"
#include "harvest/price_conversion.h"
#include "harvest/run_stop.h"
#include "site/site_client.h"
#include "store/errors.h"
#include "store/field.h"
#include "store/katalog_columns.h"
#include "store/run_log.h"
#include "store/table.h"

#include <QByteArray>
#include <QCoreApplication>
#include <exception>
#include <optional>
#include <utility>

namespace harvest {
namespace {

void FetchPage(const QString& listingAddress, site::SiteClient& client) {
    QByteArray PictureBuffer;
    client.Get(listingAddress, PictureBuffer, site::BodyKind::Page);
    state::PageText = DecodePage(PictureBuffer);
}

// A row's picture fetched while the row before it was still being stored: its bytes, or how the
// fetch failed, handed to the row when it asks for that address.
struct PictureAhead {
    QString address;
    QByteArray bytes;
    std::exception_ptr failure;
};

// The picture the next row asks for first, found on a copy of the run's listing state, and
// fetched now: the same request, in the same place among the others, as when the row asks. A
// row whose rules fail or that has no picture fetches nothing ahead; it meets the same on its own.
std::optional<PictureAhead> FetchPictureAhead(site::SiteClient& client) {
    std::optional<PictureRef> picture;
    try {
        ListingState rest = state::Listing;
        FindProductCode(rest);
        picture = FindPicture(rest);
    } catch (...) {
        return std::nullopt;
    }
    if (!picture) {
        return std::nullopt;
    }
    PictureAhead ahead{picture->address, {}, {}};
    try {
        client.Get(picture->address, ahead.bytes, site::BodyKind::Picture);
    } catch (...) {
        ahead.failure = std::current_exception();
    }
    return ahead;
}

void GetPicture(site::SiteClient& client, const QString& address, QByteArray& PictureBuffer,
                std::optional<PictureAhead>& ahead) {
    if (ahead && ahead->address == address) {
        const PictureAhead taken = std::move(*ahead);
        ahead.reset();
        if (taken.failure) {
            std::rethrow_exception(taken.failure);
        }
        PictureBuffer = taken.bytes;
        return;
    }
    client.Get(address, PictureBuffer, site::BodyKind::Picture);
}

// The row's record is posted behind: it is stored while the next row is found and its picture
// fetched, and settled before that row changes the table. `atPost` takes the listing state as
// the post found it.
void HarvestRow(site::SiteClient& client, store::Table& table, HarvestEchoes& echoes,
                QChar decimalSeparator, std::optional<PictureAhead>& ahead, ListingState& atPost,
                const KeepRecord& keep) {
    if (const std::optional<QString> code = FindProductCode()) {
        echoes.ShowCode(*code);
        table.Append();
        table.FieldByName(store::katalog::CODE).SetAsVariant(*code);
    }
    if (const std::optional<PictureRef> picture = FindPicture()) {
        echoes.ShowPictureAddress(picture->address);
        {
            QByteArray PictureBuffer;
            GetPicture(client, picture->address, PictureBuffer, ahead);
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
        atPost = state::Listing;
        table.PostBehind();
    }
    if (!price) {
        // Without a price cut the same row start would be found again: step over its tag.
        CutAfterRowStart();
    }
}

bool StopRequested(const store::StopRequest* stop) {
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
                   HarvestEchoes& echoes, QChar decimalSeparator, const store::StopRequest* stop,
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

    // The row start echoed last, shown again when the record posted behind is refused.
    std::optional<QString> shownTag;
    qsizetype shownFrom = 0;
    bool posted = false; // a record of this run is posted behind and not yet settled
    ListingState atPost;
    int countBefore = 0; // records the table held before the row posted behind
    // Settles the record posted behind. A refusal ends the run as if at that record's post: the
    // page and the row start echoes stand where they stood then. True when the stop interrupted
    // that post (a trigger of the file that would not end): nothing of it is stored, and the run
    // ends there.
    const auto settle = [&] {
        if (!table.TrySettle()) {
            state::Listing = atPost;
            if (shownTag) {
                echoes.ShowRowTag(*shownTag);
                echoes.ShowPageRest(state::PageText.FullText(), shownFrom);
            }
            try {
                table.Settle();
            } catch (const store::StoreError& error) {
                if (!error.Interrupted() || !StopRequested(stop)) {
                    throw;
                }
                table.Cancel();
                posted = false;
                return true;
            }
        }
        // What the file holds: a post that a trigger of the file ignored stored nothing.
        if (posted) {
            result.stored += table.RecordCount() > countBefore ? 1 : 0;
        }
        posted = false;
        return false;
    };
    while (!StopRequested(stop)) {
        // While the last row's record is being stored, the next row is found, shown and its
        // picture fetched; what fails meanwhile counts only once that record is stored.
        std::optional<QString> rowTag;
        std::optional<PictureAhead> ahead;
        std::exception_ptr failure;
        try {
            rowTag = FindRowStart();
            if (rowTag) {
                echoes.ShowRowTag(*rowTag);
                echoes.ShowPageRest(state::PageText.FullText(), state::PageText.Offset());
                if (posted) {
                    ahead = FetchPictureAhead(client);
                }
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (settle()) {
            result.stopped = true;
            return result;
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        if (!rowTag) {
            result.empty = result.rows == 0;
            return result;
        }
        ++result.rows;
        shownTag = rowTag;
        shownFrom = state::PageText.Offset();
        countBefore = table.RecordCount();
        try {
            HarvestRow(client, table, echoes, decimalSeparator, ahead, atPost, keep);
        } catch (const RunStopped&) {
            // The row's picture never came: its record goes, nothing of it is stored.
            table.Cancel();
            result.stopped = true;
            return result;
        } catch (const store::StoreError& error) {
            // The stop interrupted the row's post (a trigger of the file that would not end):
            // nothing of it is stored.
            if (!error.Interrupted() || !StopRequested(stop)) {
                throw;
            }
            table.Cancel();
            result.stopped = true;
            return result;
        }
        posted = true;
    }
    if (settle()) {
        result.stopped = true;
        return result;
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
                     HarvestEchoes& echoes, QChar decimalSeparator, const store::StopRequest* stop,
                     const KeepRecord& keep) {
    store::RunLog log(table, QCoreApplication::applicationName(), listingAddress);
    // Told once, at the first failure of the log: at the start, or at its end.
    bool logFailureTold = false;
    const auto tellLogFailure = [&log, &echoes, &logFailureTold] {
        if (!logFailureTold && !log.Failure().isEmpty()) {
            logFailureTold = true;
            echoes.ShowLogFailure(log.Failure());
        }
    };
    tellLogFailure();
    RunResult result;
    try {
        result = WalkPage(listingAddress, client, table, echoes, decimalSeparator, stop, keep);
    } catch (const std::exception& error) {
        // Nothing may be under way on the handle when the log writes the run's end.
        table.TrySettle();
        DropPlan(client);
        log.Finish(store::RunOutcome::Failed, QString::fromUtf8(error.what()));
        tellLogFailure();
        throw;
    } catch (...) {
        table.TrySettle();
        DropPlan(client);
        log.Finish(store::RunOutcome::Failed);
        tellLogFailure();
        throw;
    }
    DropPlan(client);
    log.Finish(result.stopped ? store::RunOutcome::Stopped
               : result.empty ? store::RunOutcome::Empty
                              : store::RunOutcome::Completed);
    tellLogFailure();
    result.runId = log.RunId();
    return result;
}

} // namespace harvest
