/*
 * Builds the HTML of a product listing from products and a layout that supplies line ends,
 * indents, padding and filler. Page wraps the rows, Row continues what RowStart began, and
 * SyntheticPage feeds Page with generated products. Texts go in unescaped, so fields may carry
 * entities such as &nbsp;.
 */
#include "listing_page.h"

#include <QStringBuilder>

namespace listing_page {

using namespace Qt::StringLiterals;

namespace {

constexpr int kFirstCode = 100000;
constexpr int kPaddingWords = 52;

// No six digits of its own: a row without a code finds none in its links.
QString Link(const QString& code) {
    return u"<a href=\"product_info.php?products_id="_s % code % u"&amp;cPath=1\">"_s;
}

} // namespace

// Rows are indexed from 0, so the first gets the odd class, as if counted from 1.
QString RowTag(int index) {
    return index % 2 ? u"<tr class=\"productListing-even\">"_s
                     : u"<tr class=\"productListing-odd\">"_s;
}

QString RowStart(int index, const Product& product, const Layout& layout) {
    return RowTag(index) % layout.lineEnd % layout.indent % kDataCell % layout.padding %
           product.code;
}

QString Row(int index, const Product& product, const Layout& layout) {
    const QString& end = layout.lineEnd;
    const QString& indent = layout.indent;
    QString row = RowStart(index, product, layout) % layout.padding % u"</td>"_s % end;
    // Without a picture the whole cell is left out, not left empty, and the same goes for the
    // price. A row therefore has two to four cells.
    if (!product.picture.isEmpty()) {
        row += indent % kDataCell % Link(product.code) % u"<img src=\""_s % product.picture % u'.' %
               product.ext % u"\" border=\"0\" alt=\"Product "_s % product.code %
               u"\" title=\" Product "_s % product.code %
               u" \" width=\"100\" height=\"80\"></a></td>"_s % end;
    }
    row += indent % kDataCell % Link(product.code) % u"<b>more</b></a><br>"_s % product.name %
           u"</td>"_s % end;
    if (!product.price.isEmpty()) {
        row += indent % kPriceCell % layout.padding % product.price % kRouble % u'.' %
               layout.padding % u"</td>"_s % end;
    }
    return row % u"</tr>"_s % end % layout.filler;
}

QString Page(const std::vector<Product>& products, const Layout& layout) {
    const QString& end = layout.lineEnd;
    QString page = u"<html><body><table class=\"productListing\">"_s % end %
                   u"<tr><td class=\"productListing-heading\">Code</td></tr>"_s % end;
    for (std::size_t i = 0; i < products.size(); ++i) {
        page += Row(int(i), products[i], layout);
    }
    return page % u"</table></body></html>"_s % end;
}

// Row 0 gives 100000 and row 899999 gives 999999, so codes have six digits up to there.
QString SyntheticCode(int row) {
    return QString::number(kFirstCode + row);
}

QString SyntheticPage(int rows) {
    const Layout layout{u"\r\n"_s, u"    "_s, {}, {}};
    std::vector<Product> products;
    for (int row = 0; row < rows; ++row) {
        const QString code = SyntheticCode(row);
        QString name = u"&nbsp;Product "_s % code;
        // Appends detail0 through detail51, which lengthens each row.
        for (int word = 0; word < kPaddingWords; ++word) {
            name += u" detail"_s % QString::number(word);
        }
        // Prices repeat every 1000 rows: rows 0 and 1000 both get 1&nbsp;100,50.
        products.push_back({code, u"images/p"_s % code, u"jpg"_s, name % u"&nbsp;"_s,
                            u"1&nbsp;"_s % QString::number(row % 1000 + 100) % u",50&nbsp;"_s});
    }
    return Page(products, layout);
}

} // namespace listing_page
