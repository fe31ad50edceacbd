#include "harvest/listing_index.h"

#include <algorithm>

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

bool IsDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Every occurrence, overlapping ones included.
std::vector<qsizetype> Occurrences(QStringView page, QStringView piece) {
    std::vector<qsizetype> found;
    for (qsizetype at = page.indexOf(piece); at >= 0; at = page.indexOf(piece, at + 1))
        found.push_back(at);
    return found;
}

qsizetype FirstFrom(const std::vector<qsizetype>& sorted, qsizetype from) {
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), from);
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
    for (std::size_t piece = 0; piece < kPieceTexts.size(); ++piece) {
        if (static_cast<Piece>(piece) == Piece::FullStop ||
            static_cast<Piece>(piece) == Piece::Quote)
            continue; // single characters: collected in the pass below
        pieces_[piece] = Occurrences(page, kPieceTexts[piece]);
    }

    auto& fullStops = pieces_[static_cast<std::size_t>(Piece::FullStop)];
    auto& quotes = pieces_[static_cast<std::size_t>(Piece::Quote)];
    qsizetype runStart = -1;
    for (qsizetype at = 0; at <= page.size(); ++at) {
        const QChar c = at < page.size() ? page[at] : QChar();
        if (at < page.size() && IsDigit(c)) {
            if (runStart < 0)
                runStart = at;
            continue;
        }
        if (runStart >= 0 && at - runStart >= kCodeLength)
            sixDigitRuns_.push_back({runStart, at});
        runStart = -1;
        if (c == u'.')
            fullStops.push_back(at);
        else if (c == u'"')
            quotes.push_back(at);
    }

    for (qsizetype at : Occurrences(page, kRowTagHead)) {
        const QStringView rest = page.sliced(at + kRowTagHead.size());
        for (QStringView tail : kRowTagTails) {
            if (rest.startsWith(tail)) {
                rowStarts_.push_back({at, kRowTagHead.size() + tail.size()});
                break;
            }
        }
    }

    const qsizetype markLength = kPieceTexts[static_cast<std::size_t>(Piece::IdMark)].size();
    for (qsizetype at : pieces_[static_cast<std::size_t>(Piece::IdMark)]) {
        const qsizetype codeAt = at + markLength;
        if (codeAt + kCodeLength > page.size())
            break;
        if (const auto key = CodeKey(page.sliced(codeAt, kCodeLength)))
            codeLinks_[*key].push_back(at);
    }
}

QStringView ListingIndex::text(Piece piece) {
    return kPieceTexts[static_cast<std::size_t>(piece)];
}

qsizetype ListingIndex::first(Piece piece, qsizetype from) const {
    return FirstFrom(pieces_[static_cast<std::size_t>(piece)], from);
}

qsizetype ListingIndex::last(Piece piece, qsizetype upTo) const {
    return LastUpTo(pieces_[static_cast<std::size_t>(piece)], upTo);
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

const std::vector<qsizetype>* ListingIndex::codeLinks(QStringView code) const {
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
    return links ? FirstFrom(*links, from) : -1;
}

qsizetype ListingIndex::lastCodeLink(QStringView code, qsizetype from, qsizetype upTo) const {
    const auto* links = codeLinks(code);
    if (!links)
        return -1;
    const qsizetype at = LastUpTo(*links, upTo);
    return at >= from ? at : -1;
}

} // namespace harvest
