#include "katalog-harvest/program.h"

#include "cli/stop_signals.h"
#include "harvest/error_text.h"
#include "harvest/harvest_run.h"
#include "harvest/listing_state.h"
#include "harvest/matcher.h"
#include "harvest/price_conversion.h"
#include "harvest/run_stop.h"
#include "harvest/site_base.h"
#include "harvest/site_settings.h"
#include "katalog-harvest/address_list.h"
#include "katalog-harvest/catalogue.h"
#include "katalog-harvest/change_report.h"
#include "katalog-harvest/desktop_catalogue.h"
#include "katalog-harvest/exit_status.h"
#include "katalog-harvest/notifier.h"
#include "katalog-harvest/options.h"
#include "katalog-harvest/price_history.h"
#include "katalog-harvest/progress.h"
#include "katalog-harvest/progress_echoes.h"
#include "katalog-harvest/report_stream.h"
#include "katalog-harvest/retry.h"
#include "katalog-harvest/store_changes.h"
#include "site/site_client.h"
#include "site/site_errors.h"
#include "store/catalogue_location.h"
#include "store/errors.h"
#include "store/run_log.h"
#include "store/sqlite.h"
#include "store/table.h"

#include <QScopeGuard>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <sqlite3.h>
#include <thread>

using namespace Qt::StringLiterals;

namespace katalog_harvest {
namespace {

// The command line's addresses come first, then the list's; the default listing stands in only
// when both bring none.
QStringList PagesToHarvest(const Options& options) {
    QStringList pages = options.addresses;
    if (!options.addressesFrom.isEmpty()) {
        pages += ReadAddressList(options.addressesFrom);
    }
    if (pages.isEmpty()) {
        pages.append(harvest::DefaultListingAddress());
    }
    return pages;
}

QString Records(int count) {
    return QString::number(count) + (count == 1 ? u" record"_s : u" records"_s);
}

// A value of the runs' listing: one line, no tab.
QString RunField(QString text) {
    text.replace(u"\r\n"_s, u" "_s);
    for (QChar& c : text) {
        if (c == u'\t' || c == u'\n' || c == u'\r') {
            c = u' ';
        }
    }
    return text;
}

// The run log on standard output, a header and one tab-separated line per run, oldest first.
int ListRuns(const Options& options) {
    const store::CatalogueLocation location = store::LocateCatalogue(options.catalogue);
    if (location.desktop) {
        std::fprintf(stderr, "katalog-harvest: catalogue %s\n", location.path.toUtf8().constData());
    }
    Catalogue catalogue(location.path, Catalogue::Use::Read);
    for (const QString& warning : store::RunLogWarnings(catalogue.Table())) {
        std::fprintf(stderr, "katalog-harvest: warning: %s\n", warning.toUtf8().constData());
    }
    QString text = u"run\tprogram\tstarted\tended\taddress\trecords\toutcome\tmessage\n"_s;
    for (const store::LoggedRun& run : store::ListRuns(catalogue.Table())) {
        text += QString::number(run.runId) + u'\t' + RunField(run.program) + u'\t' +
                RunField(run.started) + u'\t' + RunField(run.ended) + u'\t' +
                RunField(run.listingAddress) + u'\t' + QString::number(run.records) + u'\t' +
                RunField(run.outcome) + u'\t' + RunField(run.message) + u'\n';
    }
    std::fputs(text.toUtf8().constData(), stdout);
    return std::fflush(stdout) == 0 ? 0 : int(ExitStatus::PageFailed);
}

// How one page's run ended.
struct PageEnd {
    bool stopped = false;
    bool failed = false;
    bool empty = false;                // fetched whole, but no product row on it
    ExitStatus fatal = ExitStatus::Ok; // a failure that no later page can get past
};

class Harvest {
public:
    Harvest(Catalogue& catalogue, Progress& progress, const cli::StopSignals& signals)
        : catalogue_(catalogue), progress_(progress), signals_(signals),
          echoes_(progress, progress.ShowsBar()), history_(catalogue.Table()) {
        store::Table& table = catalogue_.Table();
        listener_ = table.AddListener([this](const store::TableChange& change) {
            if (change.kind == store::TableChange::Kind::RowStored) {
                history_.Stored(change.row);
                progress_.RecordStored();
            }
        });
        // The one error the table reports itself and goes on after; the run ends at its next
        // step all the same.
        table.SetErrorReporter([this](const std::exception& error) {
            progress_.PageFailed(harvest::ErrorText(error));
            reportedFailure_ = true;
        });
        // The count drawn is of records in the file. A refusal of a record posted behind is left
        // for the run, which takes it in.
        progress_.SetBeforeDraw([this] { catalogue_.Table().WaitBehind(); });
        client_.SetWaitHook([this] {
            if (signals_.Stop().Requested()) {
                throw harvest::RunStopped();
            }
            progress_.Tick();
        });
    }
    ~Harvest() {
        progress_.SetBeforeDraw({});
        catalogue_.Table().RemoveListener(listener_);
        catalogue_.Table().SetErrorReporter({});
    }
    Harvest(const Harvest&) = delete;
    Harvest& operator=(const Harvest&) = delete;

    PageEnd Page(int index, const QString& address) {
        progress_.PageStarted(index, address);
        for (int attempt = 0;; ++attempt) {
            std::optional<std::chrono::milliseconds> again;
            const PageEnd end = Attempt(address, attempt, again);
            if (!again) {
                return end;
            }
            if (!Pause(*again)) {
                PageEnd stopped;
                stopped.stopped = true;
                stopped.failed = true;
                return stopped;
            }
            progress_.PageStarted(index, address);
        }
    }

    void LogFailureTold() { echoes_.LogFailureTold(); }
    void SetRetries(int retries) { retries_ = retries; }
    void StoreChangesOnly(bool changes) { storeChanges_ = changes; }
    void ReportChanges(ChangeReport* report) { report_ = report; }
    void Notify(Notifier* notifier) { notifier_ = notifier; }

    int Stored() const { return stored_; }

private:
    // One try of a page. `again` is set to the pause before the next try when the listing page
    // itself could not be fetched for a reason that passes (a time-out, a refusal, 429 or 503)
    // and tries are left; the failure is then told as a retry, not as the page's end.
    PageEnd Attempt(const QString& address, int attempt,
                    std::optional<std::chrono::milliseconds>& again) {
        echoes_.NewPage();
        reportedFailure_ = false;
        PageEnd end;
        std::optional<QString> failure;
        QString failedPicture;
        bool empty = false;
        bool whole = false;
        qint64 runId = 0;
        try {
            changes_.NewPage();
            vanished_.clear();
            harvest::KeepRecord keep = [this](store::Table& table) {
                return storeChanges_ ? changes_.Keep(table) : changes_.Note(table);
            };
            const harvest::RunResult result =
                harvest::RunHarvest(address, client_, catalogue_.Table(), echoes_,
                                    decimalSeparator_, &signals_.Stop(), keep);
            end.stopped = result.stopped;
            empty = result.empty;
            // Only a page listed whole says which codes it lists.
            if (!end.stopped && !reportedFailure_ && !empty) {
                whole = true;
                runId = result.runId;
                if (report_ || notifier_) {
                    vanished_ = changes_.Vanished(catalogue_.Table(), result.runId, address);
                }
                if (storeChanges_) {
                    changes_.RecordListed(catalogue_.Table(), result.runId, address);
                }
            }
        } catch (const harvest::RunStopped&) {
            end.stopped = true;
        } catch (const store::StoreError& error) {
            failure = harvest::ErrorText(error);
            if (error.Code() == SQLITE_FULL) {
                end.fatal = ExitStatus::DiskFull;
            } else if (error.Code() == SQLITE_READONLY) {
                end.fatal = ExitStatus::ReadOnly;
            }
        } catch (const std::exception& error) {
            failure = harvest::ErrorText(error);
            if (!echoes_.RowsStarted() && attempt < retries_) {
                again = RetryPause(error, attempt);
            }
            if (dynamic_cast<const site::Error*>(&error) != nullptr) {
                failedPicture = echoes_.PictureOfRow();
            }
        }
        end.failed = failure.has_value() || reportedFailure_;
        if (end.stopped || end.failed) {
            // No record half written stays pending. The window keeps a failed row's record for
            // its next press, but here the next page would store it under its own run and date,
            // a code without picture or price that later reads as a price change; nor is it
            // sound under the failed page's run, since the page never showed that product
            // whole. So it is dropped, as a stop drops the row it cut.
            catalogue_.Table().Cancel();
        }
        const PageCounts counts = history_.Take();
        if (again) {
            progress_.PageRetried(*failure, *again, attempt + 1, retries_);
        } else if (failure) {
            // A picture that failed is named: a wrong site base shows in its address.
            progress_.PageFailed(*failure, failedPicture);
        } else if (empty && !end.stopped) {
            progress_.PageEmpty();
            end.empty = true;
        } else if (!reportedFailure_) {
            progress_.PageDone(counts, end.stopped);
        }
        if (report_ && whole) {
            report_->Page(address, runId, counts, vanished_);
        }
        if (notifier_ && whole) {
            notifier_->Changed(address, counts, vanished_);
        } else if (notifier_ && !again && failure) {
            notifier_->Failed(address, *failure);
        }
        stored_ += counts.records;
        return end;
    }

    // Waits out a pause between tries in short steps, so a stop is heard; false when stopped.
    bool Pause(std::chrono::milliseconds pause) {
        const auto until = std::chrono::steady_clock::now() + pause;
        while (std::chrono::steady_clock::now() < until) {
            if (signals_.Stop().Requested()) {
                return false;
            }
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                std::chrono::milliseconds(50), until - std::chrono::steady_clock::now()));
        }
        return !signals_.Stop().Requested();
    }

    Catalogue& catalogue_;
    Progress& progress_;
    const cli::StopSignals& signals_;
    ProgressEchoes echoes_;
    PriceHistory history_;
    site::SiteClient client_; // one for the process: its connection and cookies go on
    QChar decimalSeparator_ = harvest::DecimalSeparator();
    int listener_ = 0;
    bool reportedFailure_ = false;
    int stored_ = 0;
    int retries_ = 0;
    bool storeChanges_ = false;
    StoreChanges changes_;
    ChangeReport* report_ = nullptr;
    Notifier* notifier_ = nullptr;
    QStringList vanished_;
};

} // namespace

int Main(const QStringList& arguments) {
    try {
        const Options options = ParseOptions(arguments);
        if (options.help) {
            std::fputs(HelpText().toUtf8().constData(), stdout);
            return 0;
        }
        if (options.version) {
            std::fputs(VersionText().toUtf8().constData(), stdout);
            return 0;
        }
        if (options.runs) {
            return ListRuns(options);
        }
        const cli::StopSignals signals;
        // Before the pages: the default listing page lies under the site base. The window's
        // settings first, then what the command line says.
        try {
            harvest::ApplySiteSettings(harvest::ReadSiteSettings());
        } catch (const harvest::SiteSettingsError& error) {
            throw cli::Error(ExitStatus::Usage, error.what());
        }
        if (!options.siteBase.isEmpty()) {
            harvest::state::SiteBase = options.siteBase;
        }
        if (!options.decimal.isEmpty()) {
            harvest::state::Decimal = options.decimal.front();
        }
        const QStringList pages = PagesToHarvest(options);

        Progress progress(stderr, Progress::StyleFor(stderr), options.quiet, int(pages.size()));
        progress.SetJournal(Progress::IsJournal(stderr));
        const store::CatalogueLocation location = store::LocateCatalogue(options.catalogue);
        if (location.desktop) {
            if (MakeDesktopCatalogue(location.path)) {
                progress.Note(u"made the desktop catalogue "_s + location.path);
            }
            progress.Note(u"catalogue "_s + location.path);
        }
        Catalogue catalogue(location.path, Catalogue::Use::Harvest, &signals.Stop());
        const QStringList logWarnings = store::RunLogWarnings(catalogue.Table());
        for (const QString& warning : logWarnings) {
            progress.Warning(warning);
        }

        harvest::state::Matcher = std::make_unique<harvest::Matcher>();
        const auto released = qScopeGuard([] { harvest::state::Matcher.reset(); });
        Harvest harvest(catalogue, progress, signals);
        harvest.SetRetries(options.retries);
        if (!logWarnings.isEmpty()) {
            // The warning said why runs are not logged: the failed writes need no word of their
            // own.
            harvest.LogFailureTold();
        }
        harvest.StoreChangesOnly(options.storeChanges);
        std::optional<ChangeReport> report;
        if (options.changes) {
            CarryBytesAsComposed(stdout);
            report.emplace(stdout, options.changesFormat == u"csv"    ? ChangeFormat::Csv
                                   : options.changesFormat == u"json" ? ChangeFormat::Json
                                                                      : ChangeFormat::Text);
            harvest.ReportChanges(&*report);
        }
        std::optional<Notifier> notifier;
        if (options.notify) {
            notifier.emplace(progress);
            harvest.Notify(&*notifier);
        }

        int failed = 0;
        int empty = 0;
        int harvested = 0;
        ExitStatus status = ExitStatus::Ok;
        // Stopped: a page ended early, or pages were left unharvested. A stop that came with a
        // page's last row and left nothing undone is no stop.
        bool stopped = false;
        for (int page = 0; page < pages.size(); ++page) {
            if (signals.Stop().Requested()) {
                stopped = true;
                break;
            }
            const PageEnd end = harvest.Page(page, pages[page]);
            ++harvested;
            failed += end.failed ? 1 : 0;
            empty += end.empty ? 1 : 0;
            if (end.stopped) {
                stopped = true;
                break;
            }
            if (end.fatal != ExitStatus::Ok) {
                status = end.fatal;
                progress.Error(end.fatal == ExitStatus::DiskFull
                                   ? u"the disk is full; no further page is harvested"_s
                                   : u"the catalogue became read-only; no further page is "
                                     u"harvested"_s);
                break;
            }
        }
        if (stopped) {
            progress.Note(u"stopped by "_s + QString::fromStdString(cli::StopSignals::Name()) +
                          u" after "_s + Records(harvest.Stored()));
            return cli::StopSignals::Status();
        }
        if (pages.size() > 1) {
            progress.Note(QString::number(harvested - failed - empty) + u" of "_s +
                          QString::number(pages.size()) + u" pages harvested, "_s +
                          Records(harvest.Stored()) + u" stored"_s);
        }
        if (status != ExitStatus::Ok) {
            return int(status);
        }
        if (failed > 0) {
            return int(ExitStatus::PageFailed);
        }
        return int(empty > 0 ? ExitStatus::PageEmpty : ExitStatus::Ok);
    } catch (const cli::Error& error) {
        std::fprintf(stderr, "katalog-harvest: %s\n", error.what());
        return int(error.Status());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "katalog-harvest: %s\n", error.what());
        return int(ExitStatus::PageFailed);
    }
}

} // namespace katalog_harvest
