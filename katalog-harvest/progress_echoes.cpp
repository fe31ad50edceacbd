#include "katalog-harvest/progress_echoes.h"

#include "harvest/listing_markup.h"

namespace katalog_harvest {

int CountRowStarts(QStringView text) {
    namespace markup = harvest::markup;
    const QStringView head = markup::View(markup::RowTagHead);
    const QStringView close = markup::View(markup::TagClose);
    int rows = 0;
    for (qsizetype at = text.indexOf(head); at >= 0; at = text.indexOf(head, at + 1)) {
        const QStringView rest = text.sliced(at + head.size());
        for (const QStringView kind :
             {markup::View(markup::OddRow), markup::View(markup::EvenRow)}) {
            if (rest.startsWith(kind) && rest.sliced(kind.size()).startsWith(close)) {
                ++rows;
            }
        }
    }
    return rows;
}

void ProgressEchoes::ShowPageRest(const QString& page, qsizetype from) {
    if (countRows_ && !counted_) {
        progress_.RowsOnPage(CountRowStarts(QStringView(page).sliced(from)));
    }
    counted_ = true;
}

} // namespace katalog_harvest
