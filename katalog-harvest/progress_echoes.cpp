/*
 * When a bar needs it, counts a page's row starts once, at the first rest after NewPage.
 */
#include "katalog-harvest/progress_echoes.h"

#include "harvest/row_starts.h"

namespace katalog_harvest {

void ProgressEchoes::ShowPageRest(const QString& page, qsizetype from) {
    if (countRows_ && !counted_) {
        progress_.RowsOnPage(harvest::CountRowStarts(QStringView(page).sliced(from)));
    }
    counted_ = true;
}

} // namespace katalog_harvest
