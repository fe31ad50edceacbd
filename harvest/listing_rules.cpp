#include "harvest/listing_rules.h"

#include "harvest/listing_index.h"
#include "harvest/listing_markup.h"
#include "harvest/listing_patterns.h"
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
    return ListingIndex::text(piece).size();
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
    matcher.setPattern(PicturePattern(code));
    if (!matcher.search(listing.PageText.view())) {
        return std::nullopt;
    }
    return MakePicture(matcher.group(1), matcher.group(2));
}

std::optional<QString> SearchName(const ListingState& listing, Matcher& matcher,
                                  const QString& code) {
    matcher.setPattern(NamePattern(code));
    if (!matcher.search(listing.PageText.view())) {
        return std::nullopt;
    }
    return matcher.group(1);
}

std::optional<QString> NameFromIndex(const ListingState& listing, const QString& code) {
    const auto& page = listing.PageText;
    const auto& index = page.index();
    const qsizetype cell = index.first(Piece::DataCellTag, page.offset());
    // A link is usable when a '">' lies at least one character behind it, a "</a><br>" behind
    // that and a "</td>" behind that. Working back from the page's last "</td>" gives the last
    // '">' that still has the other two behind it; every link that ends before it is usable.
    const qsizetype lastCellEnd = index.last(Piece::CellEndTag, page.fullText().size());
    const qsizetype lastNameLinkEnd =
        index.last(Piece::NameLinkEnd, lastCellEnd - Length(Piece::NameLinkEnd));
    const qsizetype lastTagClose =
        index.last(Piece::TagClose, lastNameLinkEnd - Length(Piece::TagClose));
    if (cell < 0 || lastCellEnd < 0 || lastNameLinkEnd < 0 || lastTagClose < 0) {
        return std::nullopt;
    }
    // The greedy run behind the cell tag takes the last usable link.
    const qsizetype linkLength = Length(Piece::IdMark) + code.size();
    const qsizetype link =
        index.lastCodeLink(code, cell + Length(Piece::DataCellTag), lastTagClose - 1 - linkLength);
    if (link < 0) {
        return std::nullopt;
    }
    const qsizetype tagClose = index.first(Piece::TagClose, link + linkLength + 1);
    const qsizetype nameLinkEnd =
        index.first(Piece::NameLinkEnd, tagClose + Length(Piece::TagClose));
    const qsizetype nameStart = nameLinkEnd + Length(Piece::NameLinkEnd);
    const qsizetype cellEnd = index.first(Piece::CellEndTag, nameStart);
    return page.fullText().sliced(nameStart, cellEnd - nameStart);
}

} // namespace

std::optional<QString> FindRowStart(ListingState& listing) {
    RequireMatcher();
    auto& page = listing.PageText;
    const auto row = page.index().firstRowStart(page.offset());
    if (!row) {
        return std::nullopt;
    }
    page.cut(row->position - page.offset());
    return page.fullText().sliced(row->position, row->length);
}

std::optional<QString> FindProductCode(ListingState& listing) {
    RequireMatcher();
    const auto& page = listing.PageText;
    const auto& index = page.index();
    // The lazy runs take the first six digits behind the first cell tag; a later tag only sees
    // later digits, so if no "</td>" follows those, none follows any.
    const qsizetype cell = index.first(Piece::DataCellTag, page.offset());
    if (cell < 0) {
        return std::nullopt;
    }
    const qsizetype digits = index.firstSixDigits(cell + Length(Piece::DataCellTag));
    if (digits < 0 || index.first(Piece::CellEndTag, digits + kCodeLength) < 0) {
        return std::nullopt;
    }
    listing.ProductCode = page.fullText().sliced(digits, kCodeLength);
    return listing.ProductCode;
}

std::optional<PictureRef> FindPicture(ListingState& listing) {
    Matcher& matcher = TheMatcher();
    const QString code = listing.ProductCode;
    if (!IsIndexedCode(code)) {
        return SearchPicture(listing, matcher, code);
    }

    const auto& page = listing.PageText;
    const auto& index = page.index();
    const QString& text = page.fullText();
    // Each step takes the first piece behind the previous one; when a step fails at the first
    // link, every later link only sees later pieces and fails too.
    const qsizetype link = index.firstCodeLink(code, page.offset());
    if (link < 0) {
        return std::nullopt;
    }
    const qsizetype linkEnd = link + Length(Piece::IdMark) + code.size();
    const auto picture = index.firstPictureText(linkEnd + 1);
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
    const auto& index = page.index();
    // A later cell tag only sees later letters and tags, so the first tag decides.
    const qsizetype cell = index.first(Piece::PriceCellTag, page.offset());
    if (cell < 0) {
        return std::nullopt;
    }
    const qsizetype priceStart = cell + Length(Piece::PriceCellTag);
    const qsizetype rouble = index.first(Piece::Rouble, priceStart);
    if (rouble < 0) {
        return std::nullopt;
    }
    // One character of any kind follows the letters before the lazy run to "</td>" starts.
    const qsizetype cellEnd = index.first(Piece::CellEndTag, rouble + Length(Piece::Rouble) + 1);
    if (cellEnd < 0) {
        return std::nullopt;
    }
    const qsizetype matchEnd = cellEnd + Length(Piece::CellEndTag);
    listing.CutPosition = static_cast<qint32>(matchEnd - page.offset() + 1);
    listing.CellText = TrimControls(
        RemoveNbsp(QStringView(page.fullText()).sliced(priceStart, rouble - priceStart)));
    return listing.CellText;
}

void CutAfterPrice(ListingState& listing) {
    listing.PageText.cut(listing.CutPosition);
}

void CutAfterRowStart(ListingState& listing) {
    auto& page = listing.PageText;
    const auto row = page.index().firstRowStart(page.offset());
    if (row && row->position == page.offset()) {
        page.cut(row->length);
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
    matcher.setPattern(NbspPattern);
    QString kept;
    qsizetype from = 0;
    while (matcher.search(text, from)) {
        const qsizetype found = matcher.position(0) - 1;
        kept += text.sliced(from, found - from);
        from = found + matcher.length(0);
    }
    kept += text.sliced(from);
    return kept;
}

} // namespace harvest
