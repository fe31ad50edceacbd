/*
 * Counts a page's rows for the progress once, and reports a failed run log once for the whole
 * program.
 */
#include "katalog-harvest/progress_echoes.h"

#include "harvest/row_starts.h"

namespace katalog_harvest {

void ProgressEchoes::ShowPageRest(const QString& page, qsizetype from) {
    // Later rests of the same page are skipped until NewPage clears counted_.
    if (countRows_ && !counted_) {
        progress_.RowsOnPage(harvest::CountRowStarts(QStringView(page).sliced(from)));
    }
    counted_ = true;
}

void ProgressEchoes::ShowLogFailure(const QString& message) {
    if (logFailureTold_) {
        return;
    }
    logFailureTold_ = true;
    progress_.Error(u"warning: the run log could not be written (" + message +
                    u"); the records are stored without it");
}

} // namespace katalog_harvest
