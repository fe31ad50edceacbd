#include "harvest/detail/listing_rules.h"

#include "harvest/detail/listing_index.h"
#include "harvest/detail/listing_markup.h"
#include "harvest/detail/listing_patterns.h"
#include "harvest/listing_state.h"
#include "harvest/site_base.h"

#include <algorithm>
#include <stdexcept>

namespace harvest {
namespace {

using Piece = ListingIndex::Piece;

constexpr qsizetype kCodeLength = markup::CodeLength;
const char* const kNoMatcher = "The listing rules ran without a pattern matcher";

void RequireMatcher() {
    if (!state::Matcher) {
        throw std::logic_error(kNoMatcher);
    }
}

Matcher& TheMatcher() {
    RequireMatcher();
    return *state::Matcher;
}

qsizetype Length(Piece piece) {
    return ListingIndex::Text(piece).size();
}

// Codes the index knows: six digits, or none. Any other text goes into the pattern unchanged and
// is searched by the matcher over the remaining page.
bool IsIndexedCode(const QString& code) {
    return code.isEmpty() ||
           (code.size() == kCodeLength &&
            std::all_of(code.begin(), code.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }));
}

QString TrimControls(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20) {
        ++begin;
    }
    while (end > begin && text[end - 1].unicode() <= 0x20) {
        --end;
    }
    return text.sliced(begin, end - begin);
}

PictureRef MakePicture(QStringView path, QStringView extension) {
    return {path.toString(), extension.toString(), SiteBase() % path % u'.' % extension};
}

std::optional<PictureRef> SearchPicture(const ListingState& listing, Matcher& matcher,
                                        const QString& code) {
    matcher.SetPattern(PicturePattern(code));
    if (!matcher.Search(listing.PageText.View())) {
        return std::nullopt;
    }
    return MakePicture(matcher.Group(1), matcher.Group(2));
}

std::optional<QString> SearchName(const ListingState& listing, Matcher& matcher,
                                  const QString& code) {
    matcher.SetPattern(NamePattern(code));
    if (!matcher.Search(listing.PageText.View())) {
        return std::nullopt;
    }
    return matcher.Group(1);
}

std::optional<QString> NameFromIndex(const ListingState& listing, const QString& code) {
    const auto& page = listing.PageText;
    const auto& index = page.Index();
    const qsizetype cell = index.First(Piece::DataCellTag, page.Offset());
    // A link is usable when a '">' lies at least one character behind it, a "</a><br>" behind
    // that and a "</td>" behind that. Working back from the page's last "</td>" gives the last
    // '">' that still has the other two behind it; every link that ends before it is usable.
    const qsizetype lastCellEnd = index.Last(Piece::CellEndTag, page.FullText().size());
    const qsizetype lastNameLinkEnd =
        index.Last(Piece::NameLinkEnd, lastCellEnd - Length(Piece::NameLinkEnd));
    const qsizetype lastTagClose =
        index.Last(Piece::TagClose, lastNameLinkEnd - Length(Piece::TagClose));
    if (cell < 0 || lastCellEnd < 0 || lastNameLinkEnd < 0 || lastTagClose < 0) {
        return std::nullopt;
    }
    // The greedy run behind the cell tag takes the last usable link.
    const qsizetype linkLength = Length(Piece::IdMark) + code.size();
    const qsizetype link =
        index.LastCodeLink(code, cell + Length(Piece::DataCellTag), lastTagClose - 1 - linkLength);
    if (link < 0) {
        return std::nullopt;
    }
    const qsizetype tagClose = index.First(Piece::TagClose, link + linkLength + 1);
    const qsizetype nameLinkEnd =
        index.First(Piece::NameLinkEnd, tagClose + Length(Piece::TagClose));
    const qsizetype nameStart = nameLinkEnd + Length(Piece::NameLinkEnd);
    const qsizetype cellEnd = index.First(Piece::CellEndTag, nameStart);
    return page.FullText().sliced(nameStart, cellEnd - nameStart);
}

} // namespace

std::optional<QString> FindRowStart(ListingState& listing) {
    RequireMatcher();
    auto& page = listing.PageText;
    const auto row = page.Index().FirstRowStart(page.Offset());
    if (!row) {
        return std::nullopt;
    }
    page.Cut(row->position - page.Offset());
    return page.FullText().sliced(row->position, row->length);
}

std::optional<QString> FindProductCode(ListingState& listing) {
    RequireMatcher();
    const auto& page = listing.PageText;
    const auto& index = page.Index();
    // The lazy runs take the first six digits behind the first cell tag; a later tag only sees
    // later digits, so if no "</td>" follows those, none follows any.
    const qsizetype cell = index.First(Piece::DataCellTag, page.Offset());
    if (cell < 0) {
        return std::nullopt;
    }
    const qsizetype digits = index.FirstSixDigits(cell + Length(Piece::DataCellTag));
    if (digits < 0 || index.First(Piece::CellEndTag, digits + kCodeLength) < 0) {
        return std::nullopt;
    }
    listing.ProductCode = page.FullText().sliced(digits, kCodeLength);
    return listing.ProductCode;
}

std::optional<PictureRef> FindPicture(ListingState& listing) {
    Matcher& matcher = TheMatcher();
    const QString code = listing.ProductCode;
    if (!IsIndexedCode(code)) {
        return SearchPicture(listing, matcher, code);
    }

    const auto& page = listing.PageText;
    const auto& index = page.Index();
    const QString& text = page.FullText();
    // Each step takes the first piece behind the previous one; when a step fails at the first
    // link, every later link only sees later pieces and fails too.
    const qsizetype link = index.FirstCodeLink(code, page.Offset());
    if (link < 0) {
        return std::nullopt;
    }
    const qsizetype linkEnd = link + Length(Piece::IdMark) + code.size();
    const auto picture = index.FirstPictureText(linkEnd + 1);
    if (!picture || picture->fullStop < 0 || picture->quote < 0) {
        return std::nullopt;
    }
    const qsizetype pathStart = picture->source + Length(Piece::PictureSource);
    const qsizetype stop = picture->fullStop;
    const qsizetype quote = picture->quote;
    return MakePicture(QStringView(text).sliced(pathStart, stop - pathStart),
                       QStringView(text).sliced(stop + 1, quote - stop - 1));
}

std::optional<QString> FindName(ListingState& listing) {
    Matcher& matcher = TheMatcher();
    const QString code = listing.ProductCode;
    const std::optional<QString> name =
        IsIndexedCode(code) ? NameFromIndex(listing, code) : SearchName(listing, matcher, code);
    if (!name) {
        return std::nullopt;
    }
    listing.CellText = RemoveNbsp(*name);
    return listing.CellText;
}

std::optional<QString> FindPrice(ListingState& listing) {
    RequireMatcher();
    const auto& page = listing.PageText;
    const auto& index = page.Index();
    // A later cell tag only sees later letters and tags, so the first tag decides.
    const qsizetype cell = index.First(Piece::PriceCellTag, page.Offset());
    if (cell < 0) {
        return std::nullopt;
    }
    const qsizetype priceStart = cell + Length(Piece::PriceCellTag);
    const qsizetype rouble = index.First(Piece::Rouble, priceStart);
    if (rouble < 0) {
        return std::nullopt;
    }
    // One character of any kind follows the letters before the lazy run to "</td>" starts.
    const qsizetype cellEnd = index.First(Piece::CellEndTag, rouble + Length(Piece::Rouble) + 1);
    if (cellEnd < 0) {
        return std::nullopt;
    }
    const qsizetype matchEnd = cellEnd + Length(Piece::CellEndTag);
    listing.CutPosition = static_cast<qint32>(matchEnd - page.Offset() + 1);
    listing.CellText = TrimControls(
        RemoveNbsp(QStringView(page.FullText()).sliced(priceStart, rouble - priceStart)));
    return listing.CellText;
}

void CutAfterPrice(ListingState& listing) {
    listing.PageText.Cut(listing.CutPosition);
}

void CutAfterRowStart(ListingState& listing) {
    auto& page = listing.PageText;
    const auto row = page.Index().FirstRowStart(page.Offset());
    if (row && row->position == page.Offset()) {
        page.Cut(row->length);
    }
}

std::optional<QString> FindRowStart() {
    return FindRowStart(state::Listing);
}
std::optional<QString> FindProductCode() {
    return FindProductCode(state::Listing);
}
std::optional<PictureRef> FindPicture() {
    return FindPicture(state::Listing);
}
std::optional<QString> FindName() {
    return FindName(state::Listing);
}
std::optional<QString> FindPrice() {
    return FindPrice(state::Listing);
}
void CutAfterPrice() {
    CutAfterPrice(state::Listing);
}
void CutAfterRowStart() {
    CutAfterRowStart(state::Listing);
}

QString RemoveNbsp(QStringView text) {
    Matcher& matcher = TheMatcher();
    matcher.SetPattern(NbspPattern);
    QString kept;
    qsizetype from = 0;
    while (matcher.Search(text, from)) {
        const qsizetype found = matcher.Position(0) - 1;
        kept += text.sliced(from, found - from);
        from = found + matcher.Length(0);
    }
    kept += text.sliced(from);
    return kept;
}

} // namespace harvest
