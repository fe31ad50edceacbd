/*
 * Scans a page once, noting where the searched pieces, row tags, digit runs and coded links begin,
 * and then answers position questions by binary search without reading the page again. The scan
 * runs from front to back, so its lists come out sorted, which the searches depend on; only the
 * coded links are sorted afterwards, by code. Picture sources also get the positions of their full
 * stop and quote mark during the scan. The const searches for a first piece still write a hint
 * into the list they read, so they change shared state.
 */
#include "harvest/listing_index.h"

#include "harvest/listing_markup.h"
#include "harvest/matcher.h"

#include <algorithm>
#include <limits>
#include <string>

namespace harvest {
namespace {

using Piece = ListingIndex::Piece;

// Views made here, once, so that the scan never measures a piece (const rather than constexpr: see
// listing_patterns.h).
const QStringView kRowTagHead = markup::View(markup::RowTagHead);
// The joined tails need storage of their own, since kRowTagTails only holds views of them.
constexpr auto kOddRowTail = markup::Join(markup::OddRow, markup::TagClose);
constexpr auto kEvenRowTail = markup::Join(markup::EvenRow, markup::TagClose);
const std::array<QStringView, 2> kRowTagTails = {kOddRowTail.view(), kEvenRowTail.view()};
constexpr qsizetype kCodeLength = markup::CodeLength;
// Lies above kMaxPageSize, so no real position can be mistaken for it.
constexpr quint32 kNone = std::numeric_limits<quint32>::max();
const std::string kPageTooLarge =
    "The listing page is too large for the pattern matcher: more than " +
    std::to_string(ListingIndex::kMaxPageSize) + " characters";

// The order must follow the Piece enum, whose values index this table.
const std::array<QStringView, static_cast<std::size_t>(Piece::Count)> kPieceTexts = {
    markup::View(markup::DataCellTag), markup::View(markup::PriceCellTag),
    markup::View(markup::CellEndTag),  markup::View(markup::NameLinkEnd),
    markup::View(markup::TagClose),    markup::View(markup::PictureSource),
    markup::View(markup::Rouble),      markup::View(markup::IdMark),
};

// The scan below picks the pieces to compare by the character they begin with.
constexpr char16_t kTagOpen = markup::RowTagHead[0];
constexpr char16_t kQuote = markup::SourceEnd[0];
constexpr char16_t kFullStop = markup::ExtensionStop[0];
constexpr char16_t kIdStart = markup::IdMark[0];
constexpr char16_t kRoubleStart = markup::Rouble[0];
// The scan compares a piece only in the switch case of its first character. A piece that began
// otherwise would never be found, so a changed markup text must fail to compile here.
static_assert(markup::DataCellTag[0] == kTagOpen && markup::PriceCellTag[0] == kTagOpen &&
              markup::CellEndTag[0] == kTagOpen && markup::NameLinkEnd[0] == kTagOpen);
static_assert(markup::TagClose[0] == kQuote && markup::PictureSource[0] == kQuote);
// One character and the terminator: the scan takes the full stop and the quote mark as found on a
// single character.
static_assert(std::size(markup::ExtensionStop) == 2 && std::size(markup::SourceEnd) == 2);

// The characters a piece or a digit run can begin with; all others are passed over quickly.
constexpr auto kStarters = [] {
    std::array<bool, 128> starters{};
    for (char16_t c : {kTagOpen, kQuote, kFullStop, kIdStart}) {
        starters[c] = true;
    }
    for (char16_t c = u'0'; c <= u'9'; ++c) {
        starters[c] = true;
    }
    return starters;
}();
// The letter has no slot in the table, which is why the scan's skip test asks for it separately.
static_assert(kRoubleStart >= kStarters.size());

bool IsDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// The length test comes first and keeps the comparison inside the page when a piece would run past
// its end.
bool PieceAt(QStringView page, qsizetype at, QStringView piece) {
    return page.size() - at >= piece.size() &&
           std::equal(piece.begin(), piece.end(), page.begin() + at);
}

// Gallops from where the previous question ended: O(1) for the next row of a walk, O(log n) for
// a jump in either direction. Gives the index of the first element at or after `from`.
std::size_t FirstFrom(const std::vector<quint32>& sorted, std::size_t& hint, qsizetype from) {
    const std::size_t size = sorted.size();
    // A search that found nothing leaves the hint at size, one past the last element.
    hint = std::min(hint, size);
    std::size_t low = 0;  // every element before low is < from
    std::size_t high = 0; // the answer lies at or before high
    std::size_t step = 1;
    // Upward, the step doubles while the probed element is still too small. With 10, 20, 30, 40,
    // 50, hint 0 and from 35, the probes 20 and 40 leave low 2 and high 3; the search between them
    // passes 30 and gives index 3, the 40.
    if (hint < size && sorted[hint] < from) {
        low = hint + 1;
        while (low + step - 1 < size && sorted[low + step - 1] < from) {
            low += step;
            step *= 2;
        }
        high = std::min(low + step - 1, size);
    } else {
        // Downward, high moves only onto elements that are at or after `from`, so it stays a valid
        // answer. In the same list with hint 4 and from 15, high goes to 3 and then 1, low becomes
        // 0, and the result is index 1, the 20.
        high = hint;
        while (high >= step && sorted[high - step] >= from) {
            high -= step;
            step *= 2;
        }
        low = high >= step ? high - step + 1 : 0;
    }
    // If all elements in the range are too small, the result is high itself, which may be size.
    const auto it = std::lower_bound(sorted.begin() + static_cast<std::ptrdiff_t>(low),
                                     sorted.begin() + static_cast<std::ptrdiff_t>(high), from,
                                     [](quint32 at, qsizetype value) { return at < value; });
    hint = static_cast<std::size_t>(it - sorted.begin());
    return hint;
}

// Gives -1 when the list is empty or begins behind upTo.
qsizetype LastUpTo(const std::vector<quint32>& sorted, qsizetype upTo) {
    const auto it = std::upper_bound(sorted.begin(), sorted.end(), upTo,
                                     [](qsizetype value, quint32 at) { return value < at; });
    return it == sorted.begin() ? -1 : qsizetype(*(it - 1));
}

qsizetype OrNone(quint32 position) {
    return position == kNone ? -1 : static_cast<qsizetype>(position);
}

// The fixed length keeps leading zeros distinct: "001234" becomes 1234, and the text "1234" has no
// key at all. The largest key is 999999.
std::optional<quint32> CodeKey(QStringView code) {
    if (code.size() != kCodeLength || !std::all_of(code.begin(), code.end(), IsDigit)) {
        return std::nullopt;
    }
    quint32 key = 0;
    for (QChar c : code) {
        key = key * 10 + (c.unicode() - u'0');
    }
    return key;
}

} // namespace

ListingIndex::ListingIndex(QStringView page) {
    // Checked before the scan, because each position is narrowed to 32 bits below.
    if (page.size() > kMaxPageSize) {
        throw MatcherError(kPageTooLarge);
    }
    const auto list = [this](Piece piece) -> std::vector<Offset>& {
        return pieces_[static_cast<std::size_t>(piece)].at;
    };
    const auto at = [&](qsizetype position, Piece piece) {
        return PieceAt(page, position, text(piece));
    };
    const qsizetype markLength = text(Piece::IdMark).size();
    // Picture sources still waiting for their full stop, and those waiting for the quote mark
    // behind it: the first of each that the scan meets serves every source waiting for it.
    std::size_t awaitingFullStop = 0;
    // Always awaitingQuote <= awaitingFullStop <= pictureEnds_.size(). Sources before
    // awaitingQuote are complete, those from there up to awaitingFullStop have their full stop,
    // and the rest have neither.
    std::size_t awaitingQuote = 0;

    // One pass; each piece begins with a character that selects the pieces to compare there, and
    // a position may start several pieces ('"><img src="' also starts '">').
    qsizetype runStart = -1;
    // Goes one step past the last character, where c is 0, so that digits at the very end still
    // close their run: the page "123456" gives the run 0 to 6.
    for (qsizetype position = 0; position <= page.size(); ++position) {
        const char16_t c = position < page.size() ? page[position].unicode() : 0;
        // Nothing is skipped while a run is open, since whatever character follows the digits has
        // to close it.
        if (runStart < 0 && (c < kStarters.size() ? !kStarters[c] : c != kRoubleStart)) {
            continue;
        }
        if (c >= u'0' && c <= u'9') {
            if (runStart < 0) {
                runStart = position;
            }
            continue;
        }
        // The end is exclusive, and runs shorter than a code are forgotten.
        if (runStart >= 0 && position - runStart >= kCodeLength) {
            sixDigitRuns_.push_back({Offset(runStart), Offset(position)});
        }
        runStart = -1;

        const auto offset = static_cast<Offset>(position);
        switch (c) {
        case kTagOpen:
            // No two of these four tags can begin at the same place, so the first match settles
            // it.
            if (at(position, Piece::DataCellTag)) {
                list(Piece::DataCellTag).push_back(offset);
            } else if (at(position, Piece::PriceCellTag)) {
                list(Piece::PriceCellTag).push_back(offset);
            } else if (at(position, Piece::CellEndTag)) {
                list(Piece::CellEndTag).push_back(offset);
            } else if (at(position, Piece::NameLinkEnd)) {
                list(Piece::NameLinkEnd).push_back(offset);
            } else if (PieceAt(page, position, kRowTagHead)) {
                for (QStringView tail : kRowTagTails) {
                    if (PieceAt(page, position + kRowTagHead.size(), tail)) {
                        // The length covers head and tail, so a caller can cut out or step over
                        // the whole tag.
                        rowStarts_.push_back({offset, Offset(kRowTagHead.size() + tail.size())});
                    }
                }
            }
            break;
        case kQuote:
            // The quote mark behind a waiting full stop; a source that begins here waits for later
            // ones (its own text holds no full stop).
            for (; awaitingQuote < awaitingFullStop; ++awaitingQuote) {
                pictureEnds_[awaitingQuote].quote = offset;
            }
            if (at(position, Piece::TagClose)) {
                list(Piece::TagClose).push_back(offset);
            }
            if (at(position, Piece::PictureSource)) {
                list(Piece::PictureSource).push_back(offset);
                // Pushed together with the position so that both lists share one index. For
                // '"><img src="a.gif"' at 0 the entry ends up with full stop 13 and quote 17; the
                // quote at 11, inside the source, finds no source with a full stop and changes
                // nothing.
                pictureEnds_.push_back({kNone, kNone});
            }
            break;
        case kFullStop:
            for (; awaitingFullStop < pictureEnds_.size(); ++awaitingFullStop) {
                pictureEnds_[awaitingFullStop].fullStop = offset;
            }
            break;
        case kIdStart:
            if (at(position, Piece::IdMark)) {
                // Listed even without digits behind it, for searches with an empty code.
                list(Piece::IdMark).push_back(offset);
                const qsizetype codeAt = position + markLength;
                // Keeps the slice inside the page when "id=" stands near its end.
                if (codeAt + kCodeLength <= page.size()) {
                    // Only the first six characters count: "id=1234567" is filed under 123456.
                    if (const auto key = CodeKey(page.sliced(codeAt, kCodeLength))) {
                        codeLinks_.push_back({*key, offset});
                    }
                }
            }
            break;
        case kRoubleStart:
            if (at(position, Piece::Rouble)) {
                list(Piece::Rouble).push_back(offset);
            }
            break;
        default:
            break;
        }
    }

    // Positions are in page order already; by code they stay so.
    std::stable_sort(codeLinks_.begin(), codeLinks_.end(),
                     [](const CodeLink& a, const CodeLink& b) { return a.code < b.code; });
    // The lists no longer change, so the spare room left by their growth can go.
    for (Positions& positions : pieces_) {
        positions.at.shrink_to_fit();
    }
    pictureEnds_.shrink_to_fit();
    rowStarts_.shrink_to_fit();
    sixDigitRuns_.shrink_to_fit();
    codeLinks_.shrink_to_fit();
}

QStringView ListingIndex::text(Piece piece) {
    return kPieceTexts[static_cast<std::size_t>(piece)];
}

const ListingIndex::Positions& ListingIndex::positions(Piece piece) const {
    return pieces_[static_cast<std::size_t>(piece)];
}

qsizetype ListingIndex::first(Piece piece, qsizetype from) const {
    const Positions& list = positions(piece);
    // Moves the list's hint although the method is const.
    const std::size_t found = FirstFrom(list.at, list.hint, from);
    return found == list.at.size() ? -1 : qsizetype(list.at[found]);
}

qsizetype ListingIndex::last(Piece piece, qsizetype upTo) const {
    return LastUpTo(positions(piece).at, upTo);
}

std::optional<ListingIndex::RowStart> ListingIndex::firstRowStart(qsizetype from) const {
    // A row that begins exactly at `from` is found again, so a walk must cut past its tag to reach
    // the next one.
    const auto it =
        std::lower_bound(rowStarts_.begin(), rowStarts_.end(), from,
                         [](const RowTag& row, qsizetype at) { return row.position < at; });
    if (it == rowStarts_.end()) {
        return std::nullopt;
    }
    return RowStart{it->position, it->length};
}

std::optional<ListingIndex::PictureText> ListingIndex::firstPictureText(qsizetype from) const {
    const Positions& sources = positions(Piece::PictureSource);
    // The index found in the sources also selects the entry in pictureEnds_.
    const std::size_t found = FirstFrom(sources.at, sources.hint, from);
    if (found == sources.at.size()) {
        return std::nullopt;
    }
    const PictureEnds& ends = pictureEnds_[found];
    return PictureText{sources.at[found], OrNone(ends.fullStop), OrNone(ends.quote)};
}

qsizetype ListingIndex::firstSixDigits(qsizetype from) const {
    // The first run that still holds six digits at or after `from`.
    const auto it = std::lower_bound(
        sixDigitRuns_.begin(), sixDigitRuns_.end(), from,
        [](const DigitRun& run, qsizetype at) { return run.end < at + kCodeLength; });
    if (it == sixDigitRuns_.end()) {
        return -1;
    }
    // `from` may lie inside the run. For a run from 10 to 18, from 11 gives 11, while from 13
    // leaves only five digits and the search has already gone on to a later run.
    return std::max<qsizetype>(it->start, from);
}

ListingIndex::CodeLinks ListingIndex::linksTo(QStringView code) const {
    const auto key = CodeKey(code);
    if (!key) {
        // Codes that are not six digits get an empty range, which the callers report as -1.
        return {codeLinks_.end(), codeLinks_.end()};
    }
    // Only the code is compared; the position 0 in the key plays no part.
    return std::equal_range(codeLinks_.begin(), codeLinks_.end(), CodeLink{*key, 0},
                            [](const CodeLink& a, const CodeLink& b) { return a.code < b.code; });
}

qsizetype ListingIndex::firstCodeLink(QStringView code, qsizetype from) const {
    if (code.isEmpty()) {
        return first(Piece::IdMark, from);
    }
    const auto [begin, end] = linksTo(code);
    // Within one code the positions ascend, because the sort by code was stable.
    const auto it = std::lower_bound(
        begin, end, from, [](const CodeLink& link, qsizetype at) { return link.position < at; });
    // This end is that of the code's own range; going beyond it would return a link to another
    // code.
    return it == end ? -1 : qsizetype(it->position);
}

qsizetype ListingIndex::lastCodeLink(QStringView code, qsizetype from, qsizetype upTo) const {
    qsizetype at = -1;
    if (code.isEmpty()) {
        at = last(Piece::IdMark, upTo);
    } else {
        const auto [begin, end] = linksTo(code);
        const auto it =
            std::upper_bound(begin, end, upTo, [](qsizetype value, const CodeLink& link) {
                return value < link.position;
            });
        at = it == begin ? -1 : qsizetype((it - 1)->position);
    }
    // The link found is the last one up to upTo, so if it lies before `from`, none lies between
    // the two.
    return at >= from ? at : -1;
}

} // namespace harvest
