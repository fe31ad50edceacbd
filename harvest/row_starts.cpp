/*
 * Counts a tag head only when a row kind and then the tag close follow it directly; other tags
 * with the same head are passed over.
 */
#include "harvest/row_starts.h"

#include "harvest/detail/listing_markup.h"

namespace harvest {

int CountRowStarts(QStringView text) {
    const QStringView head = markup::View(markup::RowTagHead);
    const QStringView close = markup::View(markup::TagClose);
    int rows = 0;
    // Going on one character later, not behind the head, misses no overlapping head.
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

} // namespace harvest
