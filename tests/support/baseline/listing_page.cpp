/*
 * Builds a listing page in memory from a fixed head, one table row per index and a fixed tail.
 * Each row depends on its index alone, so the same row count gives the same text.
 */
#include "listing_page.h"

namespace baseline {
namespace {

using namespace Qt::StringLiterals;

constexpr int kFirstCode = 100000;
constexpr int kPaddingWords = 52;

// Row 0 has code 100000 and price 100,50. The price repeats from row 1000 on, while the code goes
// on counting.
QString Row(int row) {
    const QString code = SyntheticCode(row);
    const QString link = u"<a href=\"product_info.php?cPath=418209_463431&amp;products_id="_s %
                         code % u"&amp;osCsid=1\">";
    // The padding runs from " detail0" to " detail51", 458 characters in all, and makes up a large
    // part of the row's size.
    QString description;
    for (int word = 0; word < kPaddingWords; ++word)
        description += u" detail"_s % QString::number(word);
    return (row % 2 ? u"<tr class=\"productListing-even\">\r\n"_s
                    : u"<tr class=\"productListing-odd\">\r\n"_s) %
           u"    <td class=\"productListing-data\">"_s % code % u"</td>\r\n"_s %
           u"    <td class=\"productListing-data\">"_s % link % u"<img src=\"images/p"_s % code %
           u".jpg\" border=\"0\" alt=\"Product "_s % code % u"\" title=\" Product "_s % code %
           u" \" width=\"100\" height=\"80\"></a></td>\r\n"_s %
           u"    <td class=\"productListing-data\">"_s % link %
           u"&nbsp;More&nbsp;</a><br>&nbsp;Product "_s % code % description % u"&nbsp;</td>\r\n"_s %
           u"    <td align=\"right\" class=\"productListing-data\">1&nbsp;"_s %
           QString::number(row % 1000 + 100) %
           u",50&nbsp;\u0440\u0443\u0431.</td>\r\n  </tr>\r\n"_s;
}

} // namespace

QString SyntheticCode(int row) {
    return QString::number(kFirstCode + row);
}

QString SyntheticListingPage(int rows) {
    QString page = u"<html><body><table class=\"productListing\">\r\n"_s;
    for (int row = 0; row < rows; ++row)
        page += Row(row);
    return page + u"</table></body></html>\r\n"_s;
}

} // namespace baseline
