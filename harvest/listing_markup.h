#pragma once

#include <QStringView>
#include <QtGlobal>
#include <algorithm>
#include <cstddef>

// The literal pieces of the site's listing markup, each written once: the listing patterns are
// joined from them and the listing index looks for them.
namespace harvest::markup {

inline constexpr char16_t RowTagHead[] = u"<tr class=\"productListing-";
inline constexpr char16_t OddRow[] = u"odd";
inline constexpr char16_t EvenRow[] = u"even";
inline constexpr char16_t DataCellTag[] = u"<td class=\"productListing-data\">";
inline constexpr char16_t PriceCellTag[] = u"<td align=\"right\" class=\"productListing-data\">";
inline constexpr char16_t CellEndTag[] = u"</td>";
inline constexpr char16_t NameLinkEnd[] = u"</a><br>";
inline constexpr char16_t TagClose[] = u"\">";
inline constexpr char16_t PictureSource[] = u"\"><img src=\"";
// The full stop between a picture's path and its extension, and the quote mark behind them.
inline constexpr char16_t ExtensionStop[] = u".";
inline constexpr char16_t SourceEnd[] = u"\"";
// The abbreviation of the rouble.
inline constexpr char16_t Rouble[] = u"\u0440\u0443\u0431";
inline constexpr char16_t IdMark[] = u"id=";
inline constexpr char16_t Nbsp[] = u"&nbsp;";
// A product code is this many ASCII digits.
inline constexpr qsizetype CodeLength = 6;

// A piece as a view, its length known at compile time (without a search for its end).
template <std::size_t Size> constexpr QStringView View(const char16_t (&piece)[Size]) {
    return QStringView(piece, qsizetype(Size - 1));
}

// Text made of pieces at compile time.
template <std::size_t Size> struct Joined {
    char16_t units[Size + 1]{};
    constexpr QStringView view() const { return QStringView(units, qsizetype(Size)); }
};

template <std::size_t... Sizes> constexpr auto Join(const char16_t (&... parts)[Sizes]) {
    Joined<((Sizes - 1) + ...)> joined;
    std::size_t at = 0;
    ((std::copy_n(parts, Sizes - 1, joined.units + at), at += Sizes - 1), ...);
    return joined;
}

} // namespace harvest::markup
