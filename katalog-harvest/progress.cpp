/*
 * Shows a harvest's progress on one output stream, as a redrawn bar on a terminal and as plain
 * lines elsewhere. Starting a page resets its counters; row and record events then raise them, and
 * ticks turn them into a bar at a limited rate. Messages go through one function that erases the
 * bar first, so text and bar never share a line. Quiet mode drops the bar, the notes and the
 * finished-page lines, while failures, retries and warnings still print.
 */
#include "katalog-harvest/progress.h"

#include "cli/terminal.h"

#include <QStringList>
#include <algorithm>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace katalog_harvest {
namespace {

constexpr qint64 kDrawIntervalMs = 100;
constexpr int kBarWidth = 30;

QString Counted(int count, const QString& one, const QString& many) {
    return QString::number(count) + u' ' + (count == 1 ? one : many);
}

} // namespace

Progress::Progress(std::FILE* out, Style style, bool quiet, int pages)
    : out_(out), style_(style), quiet_(quiet), pages_(pages), line_(out) {}

// A bar still on the terminal is erased, so whatever prints next starts on a clean line.
Progress::~Progress() {
    ClearBar();
}

Progress::Style Progress::StyleFor(std::FILE* out) {
    return cli::IsTerminal(out) ? Style::Bar : Style::Lines;
}

// JOURNAL_STREAM holds device and inode as "8:1234". A child process inherits it even when its
// output is redirected, so both numbers must match the open stream; a missing or malformed value
// gives false.
bool Progress::IsJournal(std::FILE* out) {
    const QStringList stream = qEnvironmentVariable("JOURNAL_STREAM").split(u':');
    struct stat file {};
    if (stream.size() != 2 || ::fstat(::fileno(out), &file) != 0) {
        return false;
    }
    bool device = false;
    bool inode = false;
    const qulonglong dev = stream[0].toULongLong(&device);
    const qulonglong ino = stream[1].toULongLong(&inode);
    return device && inode && dev == qulonglong(file.st_dev) && ino == qulonglong(file.st_ino);
}

// Shortens an address to its category path: "index.php?cPath=12_34&page=2#top" becomes
// "12_34&page=2". Without a non-empty cPath the whole address is returned.
QString Progress::PageName(const QString& address) {
    const qsizetype query = address.indexOf(u'?');
    if (query >= 0) {
        QString rest = address.mid(query + 1);
        rest.truncate(rest.indexOf(u'#') < 0 ? rest.size() : rest.indexOf(u'#'));
        QString path;
        QStringList others;
        for (const QString& pair : rest.split(u'&', Qt::SkipEmptyParts)) {
            if (path.isEmpty() && pair.startsWith(u"cPath=") && pair.size() > 6) {
                path = pair.mid(6);
            } else {
                others.append(pair);
            }
        }
        // The other parameters tell apart pages of one path (page=2, sort=...).
        if (!path.isEmpty()) {
            return others.isEmpty() ? path : path + u'&' + others.join(u'&');
        }
    }
    return address;
}

// Gives, for example, "12_34: 20 records (3 new codes, 1 price changed) in 4.2 s".
QString Progress::PageLine(const QString& name, const PageCounts& counts, double seconds,
                           bool stopped) {
    return name + u": " + Counted(counts.records, u"record"_s, u"records"_s) + u" (" +
           Counted(counts.newCodes, u"new code"_s, u"new codes"_s) + u", " +
           Counted(counts.pricesChanged, u"price changed"_s, u"prices changed"_s) + u") in " +
           QString::number(seconds, 'f', 1) + u" s" + (stopped ? u", stopped"_s : QString());
}

// Also called again before each retry, so counts and time cover only the latest try. Invalidating
// the draw timer makes the tick below draw at once.
void Progress::PageStarted(int index, const QString& address) {
    page_ = index + 1;
    address_ = address;
    rows_ = 0;
    rowsStarted_ = 0;
    stored_ = 0;
    pageClock_.start();
    sinceDraw_.invalidate();
    Tick();
}

void Progress::RowsOnPage(int rows) {
    rows_ = rows;
}

void Progress::RowStarted() {
    ++rowsStarted_;
    Tick();
}

void Progress::RecordStored() {
    ++stored_;
}

void Progress::Tick() {
    if (style_ != Style::Bar || quiet_) {
        return;
    }
    if (sinceDraw_.isValid() && sinceDraw_.elapsed() < kDrawIntervalMs) {
        return;
    }
    // Restarted before the hook runs, so a tick arriving from inside the hook returns early
    // instead of drawing again.
    sinceDraw_.start();
    // The hook may still raise the stored count, so it has to run before the bar is composed.
    if (beforeDraw_) {
        beforeDraw_();
    }
    Draw();
}

void Progress::Draw() {
    // The announced row count can be 0 or too low; taking the larger keeps the text from showing
    // more rows started than exist.
    const int rows = std::max(rows_, rowsStarted_);
    const double fraction = rows > 0 ? std::clamp(double(rowsStarted_) / rows, 0.0, 1.0) : 0.0;
    // Rounded down: 7 of 20 rows started is 0.35, so 10 of the 30 cells are filled.
    const int filled = int(fraction * kBarWidth);
    const QString bar = QString(filled, u'#') + QString(kBarWidth - filled, u'.');
    QString text =
        u'[' + bar + u"] page " + QString::number(page_) + u" of " + QString::number(pages_);
    // Until the page's first row, its rows are not known yet.
    if (rowsStarted_ > 0) {
        text +=
            u", " + QString::number(stored_) + u" of " + QString::number(rows) + u" rows stored";
    }
    line_.Draw(text.toStdString());
    barShown_ = true;
}

void Progress::ClearBar() {
    if (barShown_) {
        line_.Clear();
        barShown_ = false;
    }
}

// Does not look at quiet mode; callers that should be silent then check it themselves.
void Progress::Line(const QString& text, Priority priority) {
    ClearBar();
    QString lines = text;
    if (journal_ && priority != Priority::Plain) {
        // The journal reads a priority at the start of each line it receives.
        const QString mark = priority == Priority::Error ? u"<3>"_s : u"<4>"_s;
        lines = mark + lines;
        // "a\nb" as an error becomes "<3>a\n<3>b"; otherwise the second line would lose its
        // priority.
        lines.replace(u"\n"_s, u"\n"_s + mark);
    }
    std::fputs((lines + u'\n').toUtf8().constData(), out_);
    std::fflush(out_);
    // The bar was just erased, so the next tick may redraw it without waiting out the interval.
    if (style_ == Style::Bar && !quiet_ && page_ > 0) {
        sinceDraw_.invalidate();
    }
}

void Progress::PageDone(const PageCounts& counts, bool stopped) {
    if (!quiet_) {
        Line(PageLine(PageName(address_), counts, double(pageClock_.elapsed()) / 1000.0, stopped));
    }
}

void Progress::PageFailed(const QString& message, const QString& picture) {
    // The box shows a CR LF as a line break; so does a terminal or the journal with LF alone.
    QString text = message;
    text.replace(u"\r\n"_s, u"\n"_s);
    if (!picture.isEmpty()) {
        text += u" (picture "_s + picture + u')';
    }
    Line(address_ + u": " + text, Priority::Error);
}

void Progress::PageEmpty() {
    Line(address_ + u": no product row on the page (empty); has the site changed its pages?"_s,
         Priority::Error);
}

void Progress::PageRetried(const QString& message, std::chrono::milliseconds pause, int retry,
                           int retries) {
    QString text = message;
    // CR LF goes first, so the pair becomes one space and no stray CR is left to move the cursor.
    text.replace(u"\r\n"_s, u" "_s);
    text.replace(u'\n', u' ');
    Line(address_ + u": " + text + u"; trying again in "_s +
             QString::number(double(pause.count()) / 1000.0, 'f', 1) + u" s ("_s +
             QString::number(retry) + u" of "_s + QString::number(retries) + u')',
         Priority::Warning);
}

void Progress::Note(const QString& text) {
    if (!quiet_) {
        Line(u"katalog-harvest: " + text);
    }
}

void Progress::Error(const QString& text) {
    Line(u"katalog-harvest: " + text, Priority::Error);
}

void Progress::Warning(const QString& text) {
    Line(u"katalog-harvest: warning: " + text, Priority::Warning);
}

} // namespace katalog_harvest
