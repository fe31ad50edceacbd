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
#include <deque>
#include <exception>
#include <functional>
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

// What a row showed in the boxes, shown again when its record is refused after later rows
// showed theirs.
struct RowEchoes {
    QString tag;
    qsizetype pageFrom = 0;
    std::optional<QString> code;
    std::optional<QString> pictureAddress;
    std::optional<QString> name;
    std::optional<QString> price;

    void ShowAgain(HarvestEchoes& echoes) const {
        echoes.ShowRowTag(tag);
        echoes.ShowPageRest(state::PageText.FullText(), pageFrom);
        if (code) {
            echoes.ShowCode(*code);
        }
        if (pictureAddress) {
            echoes.ShowPictureAddress(*pictureAddress);
        }
        if (name) {
            echoes.ShowName(*name);
        }
        if (price) {
            echoes.ShowPrice(*price);
        }
    }
};

// The row's record is posted behind: it is stored while the rows after it are found, shown and
// their pictures fetched (store::Table::AppendBehind). `atPost` takes the listing state as the
// post found it; `shown` what the row showed; `alert` rings for its price.
// True when the record was posted, false when `keep` declined it.
bool HarvestRow(site::SiteClient& client, store::Table& table, HarvestEchoes& echoes,
                QChar decimalSeparator, std::optional<PictureAhead>& ahead, ListingState& atPost,
                RowEchoes& shown, const KeepRecord& keep, const std::function<void()>& alert) {
    if (const std::optional<QString> code = FindProductCode()) {
        echoes.ShowCode(*code);
        shown.code = code;
        table.AppendBehind();
        table.FieldByName(store::katalog::CODE).SetAsVariant(*code);
    }
    if (const std::optional<PictureRef> picture = FindPicture()) {
        echoes.ShowPictureAddress(picture->address);
        shown.pictureAddress = picture->address;
        {
            QByteArray PictureBuffer;
            GetPicture(client, picture->address, PictureBuffer, ahead);
            table.FieldByName(store::katalog::foto).LoadFromStream(PictureBuffer);
        }
        table.FieldByName(store::katalog::ext).SetAsVariant(picture->extension);
    }
    if (const std::optional<QString> name = FindName()) {
        echoes.ShowName(*name);
        shown.name = name;
        table.FieldByName(store::katalog::name_tovara).SetAsVariant(*name);
    }
    const std::optional<QString> price = FindPrice();
    if (price) {
        store::Field& cost = table.FieldByName(store::katalog::cost);
        cost.SetAsVariant(ConvertPrice(*price, decimalSeparator));
        echoes.ShowPrice(*price);
        shown.price = price;
        CutAfterPrice();
        alert();
    }
    bool posted = false;
    if (keep && table.State() == store::TableState::Inserting && !keep(table)) {
        table.Cancel();
    } else {
        atPost = state::Listing;
        table.PostBehind();
        posted = true;
    }
    if (!price) {
        // Without a price cut the same row start would be found again: step over its tag.
        CutAfterRowStart();
    }
    return posted;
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

    // The records posted behind and not yet settled, in the order posted: where the run stood
    // at each one's post, and what its row showed.
    struct Posted {
        ListingState atPost;
        RowEchoes shown;
        // Its price's alert waits until every record before it is stored: a row behind a
        // refused record rings nothing, as it would not have been reached.
        bool alertOwed = false;
    };
    std::deque<Posted> posted;
    const qint64 settledBefore = table.SettledBehind();
    const qint64 storedBefore = table.StoredBehind();
    qint64 settledOfRun = 0; // of this run's posts behind, those settled
    // Settles the records posted behind: waiting for all of them, or taking in only those that
    // the table has stored meanwhile. A refusal ends the run as if at that record's post: the
    // page and the echoes stand where they stood then. True when the stop interrupted that post
    // (a trigger of the file that would not end): nothing of it is stored, and the run ends there.
    const auto settle = [&](bool wait) {
        const bool settled = wait ? table.TrySettle() : table.TrySettleDone();
        for (; settledOfRun < table.SettledBehind() - settledBefore; ++settledOfRun) {
            posted.pop_front();
            if (!posted.empty() && std::exchange(posted.front().alertOwed, false)) {
                echoes.Alert();
            }
        }
        result.stored = int(table.StoredBehind() - storedBefore);
        if (!settled) {
            // It goes on as the pending record; those after it are discarded. (A refusal of no
            // record of this run's is raised as it stands.)
            if (!posted.empty()) {
                const Posted refused = posted.front();
                posted.clear();
                state::Listing = refused.atPost;
                refused.shown.ShowAgain(echoes);
            }
            try {
                table.Settle();
            } catch (const store::StoreError& error) {
                if (!error.Interrupted() || !StopRequested(stop)) {
                    throw;
                }
                table.Cancel();
                return true;
            }
        }
        return false;
    };
    while (!StopRequested(stop)) {
        // While the last rows' records are being stored, the next row is found, shown and its
        // picture fetched; what fails meanwhile counts only once those records are stored.
        std::optional<QString> rowTag;
        std::optional<PictureAhead> ahead;
        std::exception_ptr failure;
        try {
            rowTag = FindRowStart();
            if (rowTag) {
                echoes.ShowRowTag(*rowTag);
                echoes.ShowPageRest(state::PageText.FullText(), state::PageText.Offset());
                if (!posted.empty()) {
                    ahead = FetchPictureAhead(client);
                }
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // A record that the run may decline is compared with the file as it stands once every
        // record before it is stored.
        if (settle(failure || !rowTag || keep)) {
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
        Posted row;
        row.shown.tag = *rowTag;
        row.shown.pageFrom = state::PageText.Offset();
        const auto alert = [&] {
            if (posted.empty()) {
                echoes.Alert();
            } else {
                row.alertOwed = true;
            }
        };
        try {
            if (HarvestRow(client, table, echoes, decimalSeparator, ahead, row.atPost, row.shown,
                           keep, alert)) {
                posted.push_back(std::move(row));
            }
        } catch (const RunStopped&) {
            // The row's picture never came: its record goes, nothing of it is stored.
            if (!settle(true)) {
                table.Cancel();
            }
            result.stopped = true;
            return result;
        } catch (const store::StoreError& error) {
            // The stop interrupted the row's post (a trigger of the file that would not end):
            // nothing of it is stored.
            const bool interrupted = error.Interrupted() && StopRequested(stop);
            const std::exception_ptr failure = std::current_exception();
            if (!settle(true) && !interrupted) {
                std::rethrow_exception(failure);
            }
            table.Cancel();
            result.stopped = true;
            return result;
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            if (!settle(true)) {
                std::rethrow_exception(failure);
            }
            result.stopped = true;
            return result;
        }
    }
    if (settle(true)) {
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
