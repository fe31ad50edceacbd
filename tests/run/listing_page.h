#pragma once

// Listing pages laid out as the catalogue site lays them out, for the run's tests and benchmark.

#include <QString>
#include <QStringBuilder>
#include <QStringDecoder>
#include <QStringEncoder>
#include <vector>

namespace listing_page {

using namespace Qt::StringLiterals;

struct Product {
    QString code;    // what the code cell holds
    QString picture; // picture source without extension; empty: no picture link
    QString ext;
    QString name;
    QString price; // price cell text before "руб."; empty: no price cell
};

// One product row as the catalogue site lays it out.
inline QString Row(int index, const Product& product) {
    QString row = u"<tr class=\"productListing-"_s % (index % 2 ? u"even"_s : u"odd"_s) %
                  u"\">\n<td class=\"productListing-data\">&nbsp;"_s % product.code %
                  u"&nbsp;</td>\n"_s;
    if (!product.picture.isEmpty())
        row += u"<td align=\"center\" class=\"productListing-data\"><a href=\"product_info.php?"
               u"products_id="_s %
               product.code % u"&amp;cPath=1\"><img src=\""_s % product.picture % u"."_s %
               product.ext % u"\" border=\"0\"></a></td>\n"_s;
    row += u"<td class=\"productListing-data\"><a href=\"product_info.php?products_id="_s %
           product.code % u"&amp;cPath=1\"><b>more</b></a><br>"_s % product.name % u"</td>\n"_s;
    if (!product.price.isEmpty())
        row += u"<td align=\"right\" class=\"productListing-data\">&nbsp;"_s % product.price %
               u"&nbsp;руб.&nbsp;</td>\n"_s;
    return row + u"</tr>\n"_s;
}

inline QString Page(const std::vector<Product>& products) {
    QString page =
        u"<html><body><table>\n<tr><td class=\"productListing-heading\">Code</td></tr>\n"_s;
    for (std::size_t i = 0; i < products.size(); ++i)
        page += Row(int(i), products[i]);
    return page + u"</table></body></html>\n"_s;
}

inline QByteArray Ansi(const QString& text) {
    return QStringEncoder("windows-1251")(text);
}
// The text that UTF-8 bytes of `text` become when read in the ANSI code page.
inline QString Misread(const QString& text) {
    return QStringDecoder("windows-1251")(text.toUtf8());
}

} // namespace listing_page
