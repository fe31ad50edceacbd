#pragma once

#include "harvest/harvest_run.h"
#include "katalog-harvest/progress.h"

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
    void NewPage() { counted_ = false; }

    void ShowRowTag(const QString&) override { progress_.RowStarted(); }
    void ShowPageRest(const QString& page, qsizetype from) override;
    void ShowCode(const QString&) override {}
    void ShowPictureAddress(const QString&) override { progress_.Tick(); }
    void ShowName(const QString&) override {}
    void ShowPrice(const QString&) override {}
    void Alert() override {}
    // Once for the whole program, on standard error, even when quiet.
    void ShowLogFailure(const QString& message) override;

private:
    Progress& progress_;
    bool countRows_;
    bool counted_ = false;
    bool logFailureTold_ = false;
};

} // namespace katalog_harvest
