#pragma once

#include "harvest/harvest_run.h"
#include "katalog-harvest/progress.h"

#include <QString>
#include <QStringView>

namespace katalog_harvest {

// The harvest run's echoes without a window: the rows it starts move the progress; nothing is
// shown of their values, and no alert sounds.
class ProgressEchoes : public harvest::HarvestEchoes {
public:
    // countRows: count the row starts of each page for the bar (a search over the page).
    ProgressEchoes(Progress& progress, bool countRows)
        : progress_(progress), countRows_(countRows) {}

    // The next page's first row counts its rows again.
    void NewPage() {
        counted_ = false;
        rowsStarted_ = false;
        picture_.clear();
    }
    // Whether the page's run reached a row: before it, a failure was the listing page's own.
    bool RowsStarted() const { return rowsStarted_; }
    // The picture address of the row being handled, empty before its picture: the one fetch of
    // a row, so a fetch that fails while it is set is that picture's.
    const QString& PictureOfRow() const { return picture_; }

    void ShowRowTag(const QString&) override {
        rowsStarted_ = true;
        picture_.clear();
        progress_.RowStarted();
    }
    void ShowPageRest(const QString& page, qsizetype from) override;
    void ShowCode(const QString&) override {}
    void ShowPictureAddress(const QString& address) override {
        picture_ = address;
        progress_.Tick();
    }
    void ShowName(const QString&) override {}
    void ShowPrice(const QString&) override {}
    void Alert() override {}
    // Once for the whole program, on standard error, even when quiet.
    void ShowLogFailure(const QString& message) override;
    // A warning already said why the run log is not written.
    void LogFailureTold() { logFailureTold_ = true; }

private:
    Progress& progress_;
    bool countRows_;
    bool counted_ = false;
    bool logFailureTold_ = false;
    bool rowsStarted_ = false;
    QString picture_;
};

} // namespace katalog_harvest
