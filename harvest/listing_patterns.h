#pragma once

#include "harvest/listing_markup.h"

#include <QString>
#include <QStringBuilder>
#include <QStringView>
#include <string_view>

namespace harvest {

namespace pattern_text {
using namespace markup;

// Every piece but the full stop (escaped below) stands in a pattern for itself.
constexpr bool HoldsNoOperator(std::u16string_view piece) {
    return piece.find_first_of(u"\\^$.|?*+()[]{}") == std::u16string_view::npos;
}
static_assert(HoldsNoOperator(RowTagHead) && HoldsNoOperator(OddRow) && HoldsNoOperator(EvenRow) &&
              HoldsNoOperator(DataCellTag) && HoldsNoOperator(PriceCellTag) &&
              HoldsNoOperator(CellEndTag) && HoldsNoOperator(NameLinkEnd) &&
              HoldsNoOperator(TagClose) && HoldsNoOperator(PictureSource) &&
              HoldsNoOperator(SourceEnd) && HoldsNoOperator(Rouble) && HoldsNoOperator(IdMark) &&
              HoldsNoOperator(Nbsp));
static_assert(CodeLength == 6, "the code pattern counts the digits of a code");
inline constexpr auto Row = Join(RowTagHead, u"(", OddRow, u"|", EvenRow, u")", TagClose);
inline constexpr auto Code = Join(DataCellTag, u".*?(\\d{6}).*?", CellEndTag);
inline constexpr auto PictureTail =
    Join(u".+?", PictureSource, u"(.*?)\\", ExtensionStop, u"(.*?)", SourceEnd);
inline constexpr auto NameHead = Join(DataCellTag, u".*", IdMark);
inline constexpr auto NameTail = Join(u".+?", TagClose, u".*?", NameLinkEnd, u"(.*?)", CellEndTag);
// The "." behind the rouble is any character.
inline constexpr auto Price = Join(PriceCellTag, u"(.*?)", Rouble, u"..*?", CellEndTag);
} // namespace pattern_text

// The patterns by which product rows are read from a listing page, exactly as the site's pages
// require them. Their texts are joined at compile time; the views over them are not constexpr, as
// a QStringView's checked constructor is no constant expression in every build (GCC 12 with
// assertions and UBSan refuses it), so they are const and constant-initialized where it is.
inline const QStringView RowPattern = pattern_text::Row.view();
inline const QStringView CodePattern = pattern_text::Code.view();
inline const QStringView PicturePatternHead = markup::View(markup::IdMark);
inline const QStringView PicturePatternTail = pattern_text::PictureTail.view();
inline const QStringView NamePatternHead = pattern_text::NameHead.view();
inline const QStringView NamePatternTail = pattern_text::NameTail.view();
inline const QStringView PricePattern = pattern_text::Price.view();
inline const QStringView NbspPattern = markup::View(markup::Nbsp);

// The per-row patterns: the product code goes in unchanged between head and tail.
inline QString PicturePattern(QStringView productCode) {
    return PicturePatternHead % productCode % PicturePatternTail;
}
inline QString NamePattern(QStringView productCode) {
    return NamePatternHead % productCode % NamePatternTail;
}

} // namespace harvest
