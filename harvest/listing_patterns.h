#pragma once

#include <QString>
#include <QStringView>

namespace harvest {

// The patterns by which product rows are read from a listing page, exactly as the site's pages
// require them. Every character between the outer quotes belongs to the pattern.
inline constexpr QStringView RowPattern = u"<tr class=\"productListing-(odd|even)\">";
inline constexpr QStringView CodePattern = u"<td class=\"productListing-data\">.*?(\\d{6}).*?</td>";
inline constexpr QStringView PicturePatternHead = u"id=";
inline constexpr QStringView PicturePatternTail = u".+?\"><img src=\"(.*?)\\.(.*?)\"";
inline constexpr QStringView NamePatternHead = u"<td class=\"productListing-data\">.*id=";
inline constexpr QStringView NamePatternTail = u".+?\">.*?</a><br>(.*?)</td>";
// "\u0440\u0443\u0431" is the abbreviation of the rouble; the "." behind it is any character.
inline constexpr QStringView PricePattern =
    u"<td align=\"right\" class=\"productListing-data\">(.*?)\u0440\u0443\u0431..*?</td>";
inline constexpr QStringView NbspPattern = u"&nbsp;";

// The per-row patterns: the product code goes in unchanged between head and tail.
inline QString PicturePattern(QStringView productCode) {
    return PicturePatternHead % productCode % PicturePatternTail;
}
inline QString NamePattern(QStringView productCode) {
    return NamePatternHead % productCode % NamePatternTail;
}

} // namespace harvest
