#pragma once

// Listing pages laid out as the catalogue site lays them out, for every suite, benchmark and fuzz
// target that needs one. The site's markup is written here once, apart from the harvest's own
// pieces, so that the harvest is read against the site rather than against itself.

#include <QByteArray>
#include <QString>
#include <vector>

namespace listing_page {

// Pieces of the markup, for tests that build odd pages by hand. Inline, so that constants of a
// test made from them are made after them.
inline const QString kDataCell = QStringLiteral("<td class=\"productListing-data\">");
inline const QString kPriceCell =
    QStringLiteral("<td align=\"right\" class=\"productListing-data\">");
inline const QString kRouble = QStringLiteral("\u0440\u0443\u0431");

// The start tag of row `index` (0-based): odd rows first, as the site counts them.
QString RowTag(int index);

struct Product {
    QString code;    // what the code cell holds
    QString picture; // picture source without extension; empty: no picture cell
    QString ext;
    QString name;  // the name cell's text behind the link
    QString price; // the price cell's text before the rouble's letters; empty: no price cell
};

struct Layout {
    QString lineEnd = QStringLiteral("\n");     // behind the row tag, every cell and the row
    QString indent;                             // before every cell
    QString padding = QStringLiteral("&nbsp;"); // around the code and the price
    QString filler;                             // behind every row
};

// One product row: the row tag, the code cell, the picture cell, the name cell, the price cell.
QString Row(int index, const Product& product, const Layout& layout = {});
// The row's start up to its code, which no other row of a page shares when codes differ.
QString RowStart(int index, const Product& product, const Layout& layout = {});
// A whole page: a heading row, then one row per product.
QString Page(const std::vector<Product>& products, const Layout& layout = {});

// A page of `rows` product rows of about 1 KB each, as a shop's product table writes them: every
// row has its own code, picture, name and price, so every rule matches within the row.
QString SyntheticPage(int rows);
// The code of row `row` (0-based) of the synthetic page.
QString SyntheticCode(int row);

// The page in the ANSI code page the harvest reads it in.
QByteArray Ansi(const QString& text);
// The text that UTF-8 bytes of `text` become when read in the ANSI code page.
QString Misread(const QString& text);

} // namespace listing_page
