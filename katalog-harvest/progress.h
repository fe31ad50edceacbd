#pragma once

#include "cli/progress_line.h"
#include "katalog-harvest/price_history.h"

#include <QElapsedTimer>
#include <QString>
#include <chrono>
#include <cstdio>
#include <functional>

namespace katalog_harvest {

// What the harvest tells on standard error. On a terminal a bar (page k of n, records stored of
// the rows on the page) redrawn at most ten times a second, with each page's line above it;
// elsewhere (a pipe, a file, the journal) one line per page. Quiet: failures only.
class Progress {
public:
    enum class Style { Bar, Lines };

    Progress(std::FILE* out, Style style, bool quiet, int pages);
    ~Progress(); // clears the bar
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    static Style StyleFor(std::FILE* out);
    // Whether `out` is the journal's stream: JOURNAL_STREAM ("DEVICE:INODE", set by systemd for
    // a service's output) names its file. Failure lines then carry the journal's priorities
    // ("<3>" error, "<4>" warning) on each of their lines.
    static bool IsJournal(std::FILE* out);
    void SetJournal(bool journal) { journal_ = journal; }
    // Whether a bar is drawn (it needs the rows of each page counted).
    bool ShowsBar() const { return style_ == Style::Bar && !quiet_; }

    void PageStarted(int index, const QString& address);
    void RowsOnPage(int rows);
    void RowStarted();
    void RecordStored();
    // Redraws the bar when it is due; cheap to call often.
    void Tick();
    // Called before each redraw of the bar: the harvest settles the record it posted behind
    // there, so that the bar counts what the file holds.
    void SetBeforeDraw(std::function<void()> beforeDraw) { beforeDraw_ = std::move(beforeDraw); }

    // "418209_463431: 58 records (3 new codes, 12 prices changed) in 4.2 s", with ", stopped"
    // when the page ended early.
    void PageDone(const PageCounts& counts, bool stopped);
    // The address and the message as the window's error box shows it; a picture's address when
    // its fetch was what failed.
    void PageFailed(const QString& message, const QString& picture = {});
    // A page fetched whole without a single product row: in a schedule the site has most often
    // changed its pages.
    void PageEmpty();
    // The listing page failed for a reason that passes; it is tried again after `pause`.
    void PageRetried(const QString& message, std::chrono::milliseconds pause, int retry,
                     int retries);
    // A remark of the program ("katalog-harvest: ..."), left out when quiet.
    void Note(const QString& text);
    // A failure of the program, printed even when quiet.
    void Error(const QString& text);
    // A warning of the program, printed even when quiet.
    void Warning(const QString& text);

    // The short name of a page in its line: the value of cPath when the address has one, with
    // the query's other parameters behind it ("5_6&page=2"), else the address.
    static QString PageName(const QString& address);
    static QString PageLine(const QString& name, const PageCounts& counts, double seconds,
                            bool stopped);

private:
    void Draw();
    void ClearBar();
    enum class Priority { Plain, Warning, Error };
    void Line(const QString& text, Priority priority = Priority::Plain);

    std::FILE* out_;
    Style style_;
    bool quiet_;
    bool journal_ = false;
    int pages_;
    int page_ = 0;
    QString address_;
    int rows_ = 0;
    int rowsStarted_ = 0;
    int stored_ = 0;
    bool barShown_ = false;
    QElapsedTimer pageClock_;
    QElapsedTimer sinceDraw_;
    std::function<void()> beforeDraw_;
    cli::ProgressLine line_;
};

} // namespace katalog_harvest
