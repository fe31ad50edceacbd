#include "harvest/listing_index.h"

#include <algorithm>
#include <string_view>

namespace harvest {
namespace {

using Piece = ListingIndex::Piece;

constexpr QStringView kRowTagHead = u"<tr class=\"productListing-";
constexpr std::array<QStringView, 2> kRowTagTails = {u"odd\">", u"even\">"};
constexpr qsizetype kCodeLength = 6;

constexpr std::array<QStringView, static_cast<std::size_t>(Piece::Count)> kPieceTexts = {
    u"<td class=\"productListing-data\">",
    u"<td align=\"right\" class=\"productListing-data\">",
    u"</td>",
    u"</a><br>",
    u"\">",
    u"\"><img src=\"",
    u"\u0440\u0443\u0431",
    u"id=",
    u".",
    u"\"",
};

// The characters a piece or a digit run can begin with; all others are passed over quickly.
constexpr auto kStarters = [] {
    std::array<bool, 128> starters{};
    for (char c : std::string_view("<\".i0123456789"))
        starters[static_cast<unsigned char>(c)] = true;
    return starters;
}();
constexpr char16_t kRoubleStart = u'\u0440';

bool IsDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool PieceAt(QStringView page, qsizetype at, QStringView piece) {
    return page.size() - at >= piece.size() &&
           std::equal(piece.begin(), piece.end(), page.begin() + at);
}

// Gallops from where the previous question ended: O(1) for the next row of a walk, O(log n) for
// a jump in either direction.
qsizetype FirstFrom(const std::vector<qsizetype>& sorted, std::size_t& hint, qsizetype from) {
    const std::size_t size = sorted.size();
    hint = std::min(hint, size);
    std::size_t low = 0;  // every element before low is < from
    std::size_t high = 0; // the answer lies at or before high
    std::size_t step = 1;
    if (hint < size && sorted[hint] < from) {
        low = hint + 1;
        while (low + step - 1 < size && sorted[low + step - 1] < from) {
            low += step;
            step *= 2;
        }
        high = std::min(low + step - 1, size);
    } else {
        high = hint;
        while (high >= step && sorted[high - step] >= from) {
            high -= step;
            step *= 2;
        }
        low = high >= step ? high - step + 1 : 0;
    }
    const auto it = std::lower_bound(sorted.begin() + static_cast<std::ptrdiff_t>(low),
                                     sorted.begin() + static_cast<std::ptrdiff_t>(high), from);
    hint = static_cast<std::size_t>(it - sorted.begin());
    return it == sorted.end() ? -1 : *it;
}

qsizetype LastUpTo(const std::vector<qsizetype>& sorted, qsizetype upTo) {
    const auto it = std::upper_bound(sorted.begin(), sorted.end(), upTo);
    return it == sorted.begin() ? -1 : *(it - 1);
}

std::optional<quint32> CodeKey(QStringView code) {
    if (code.size() != kCodeLength || !std::all_of(code.begin(), code.end(), IsDigit))
        return std::nullopt;
    quint32 key = 0;
    for (QChar c : code)
        key = key * 10 + (c.unicode() - u'0');
    return key;
}

} // namespace

ListingIndex::ListingIndex(QStringView page) {
    const auto list = [this](Piece piece) -> std::vector<qsizetype>& {
        return pieces_[static_cast<std::size_t>(piece)].at;
    };
    const auto at = [&](qsizetype position, Piece piece) {
        return PieceAt(page, position, text(piece));
    };
    const qsizetype markLength = text(Piece::IdMark).size();

    // One pass; each piece begins with a character that selects the pieces to compare there, and
    // a position may start several pieces ('"><img src="' also starts '">').
    qsizetype runStart = -1;
    for (qsizetype position = 0; position <= page.size(); ++position) {
        const char16_t c = position < page.size() ? page[position].unicode() : 0;
        if (runStart < 0 && (c < kStarters.size() ? !kStarters[c] : c != kRoubleStart))
            continue;
        if (c >= u'0' && c <= u'9') {
            if (runStart < 0)
                runStart = position;
            continue;
        }
        if (runStart >= 0 && position - runStart >= kCodeLength)
            sixDigitRuns_.push_back({runStart, position});
        runStart = -1;

        switch (c) {
        case u'<':
            if (at(position, Piece::DataCellTag))
                list(Piece::DataCellTag).push_back(position);
            else if (at(position, Piece::PriceCellTag))
                list(Piece::PriceCellTag).push_back(position);
            else if (at(position, Piece::CellEndTag))
                list(Piece::CellEndTag).push_back(position);
            else if (at(position, Piece::NameLinkEnd))
                list(Piece::NameLinkEnd).push_back(position);
            else if (PieceAt(page, position, kRowTagHead))
                for (QStringView tail : kRowTagTails)
                    if (PieceAt(page, position + kRowTagHead.size(), tail))
                        rowStarts_.push_back({position, kRowTagHead.size() + tail.size()});
            break;
        case u'"':
            list(Piece::Quote).push_back(position);
            if (at(position, Piece::TagClose))
                list(Piece::TagClose).push_back(position);
            if (at(position, Piece::PictureSource))
                list(Piece::PictureSource).push_back(position);
            break;
        case u'.':
            list(Piece::FullStop).push_back(position);
            break;
        case u'i':
            if (at(position, Piece::IdMark)) {
                list(Piece::IdMark).push_back(position);
                const qsizetype codeAt = position + markLength;
                if (codeAt + kCodeLength <= page.size())
                    if (const auto key = CodeKey(page.sliced(codeAt, kCodeLength)))
                        codeLinks_[*key].at.push_back(position);
            }
            break;
        case kRoubleStart:
            if (at(position, Piece::Rouble))
                list(Piece::Rouble).push_back(position);
            break;
        default:
            break;
        }
    }
}

QStringView ListingIndex::text(Piece piece) {
    return kPieceTexts[static_cast<std::size_t>(piece)];
}

qsizetype ListingIndex::first(Piece piece, qsizetype from) const {
    const Positions& positions = pieces_[static_cast<std::size_t>(piece)];
    return FirstFrom(positions.at, positions.hint, from);
}

qsizetype ListingIndex::last(Piece piece, qsizetype upTo) const {
    return LastUpTo(pieces_[static_cast<std::size_t>(piece)].at, upTo);
}

std::optional<ListingIndex::RowStart> ListingIndex::firstRowStart(qsizetype from) const {
    const auto it =
        std::lower_bound(rowStarts_.begin(), rowStarts_.end(), from,
                         [](const RowStart& row, qsizetype at) { return row.position < at; });
    if (it == rowStarts_.end())
        return std::nullopt;
    return *it;
}

qsizetype ListingIndex::firstSixDigits(qsizetype from) const {
    // The first run that still holds six digits at or after `from`.
    const auto it = std::lower_bound(
        sixDigitRuns_.begin(), sixDigitRuns_.end(), from,
        [](const DigitRun& run, qsizetype at) { return run.end < at + kCodeLength; });
    if (it == sixDigitRuns_.end())
        return -1;
    return std::max(it->start, from);
}

const ListingIndex::Positions* ListingIndex::codeLinks(QStringView code) const {
    if (code.isEmpty())
        return &pieces_[static_cast<std::size_t>(Piece::IdMark)];
    const auto key = CodeKey(code);
    if (!key)
        return nullptr;
    const auto it = codeLinks_.find(*key);
    return it == codeLinks_.end() ? nullptr : &it->second;
}

qsizetype ListingIndex::firstCodeLink(QStringView code, qsizetype from) const {
    const auto* links = codeLinks(code);
    return links ? FirstFrom(links->at, links->hint, from) : -1;
}

qsizetype ListingIndex::lastCodeLink(QStringView code, qsizetype from, qsizetype upTo) const {
    const auto* links = codeLinks(code);
    if (!links)
        return -1;
    const qsizetype at = LastUpTo(links->at, upTo);
    return at >= from ? at : -1;
}

} // namespace harvest
