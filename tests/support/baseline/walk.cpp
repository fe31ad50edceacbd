/*
 * Takes a listing page apart row by row in two independent ways that yield comparable records. One
 * walk drives the harvest rules through their shared state; the other keeps its own matcher,
 * offset and product code. Both look for the row start first, then code, picture, name and price,
 * and then cut the text so that the next search starts further on. The order matters because the
 * code found feeds the later searches.
 */
#include "walk.h"

#include "harvest/detail/listing_patterns.h"
#include "harvest/listing_state.h"
#include "harvest/matcher.h"
#include "harvest/site_base.h"

#include <algorithm>
#include <ostream>

namespace baseline {
namespace {

// Searches for the pattern's text literally, not as a regular expression. Text joined by a removal
// is not searched again.
QString WithoutNbsp(const QString& text) {
    const QString entity = harvest::NbspPattern.toString();
    QString kept;
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(entity); at >= 0; at = text.indexOf(entity, from)) {
        kept += text.sliced(from, at - from);
        from = at + entity.size();
    }
    return kept + text.sliced(from);
}

// Strips characters up to U+0020 only, so a U+00A0 stays, which QString::trimmed would remove. For
// blank text the first loop moves begin up to end and the result is empty.
QString Trimmed(const QString& text) {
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

} // namespace

std::vector<WalkStep> WalkWithRules(const QString& page, const QString& productCode) {
    using namespace harvest;
    // Both state variables are overwritten and not restored afterwards.
    state::PageText = page;
    state::ProductCode = productCode;

    std::vector<WalkStep> steps;
    while (const auto tag = FindRowStart()) {
        WalkStep step;
        step.rowTag = *tag;
        step.remainingAfterRowCut = state::PageText.Size();
        step.code = FindProductCode();
        step.productCode = state::ProductCode;
        step.picture = FindPicture();
        step.name = FindName();
        step.price = FindPrice();
        if (step.price) {
            // Read before CutAfterPrice runs, so the record holds the position as FindPrice left
            // it.
            step.cutPosition = state::CutPosition;
            CutAfterPrice();
        } else {
            CutAfterRowStart();
        }
        step.remainingAfterCut = state::PageText.Size();
        steps.push_back(std::move(step));
    }
    return steps;
}

std::vector<WalkStep> WalkNaively(const QString& page, const QString& productCode) {
    using namespace harvest;
    Matcher matcher;
    qsizetype consumed = 0;
    // Lives outside the loop: a row without a code match keeps the previous code, which then goes
    // into the picture and name patterns.
    QString code = productCode;
    const auto remaining = [&] { return QStringView(page).sliced(consumed); };
    // The one matcher serves every pattern, so the groups of a match have to be read before the
    // next search.
    const auto search = [&](QStringView pattern) {
        matcher.SetPattern(pattern);
        return matcher.Search(remaining());
    };

    std::vector<WalkStep> steps;
    while (search(RowPattern)) {
        WalkStep step;
        // Position counts from 1: a tag at position 5 drops the 4 characters before it and leaves
        // the tag at the start of the remaining text.
        consumed += matcher.Position(0) - 1;
        step.rowTag = matcher.Group(0);
        step.remainingAfterRowCut = remaining().size();
        if (search(CodePattern)) {
            code = matcher.Group(1);
            step.code = code;
        }
        step.productCode = code;
        if (search(PicturePattern(code))) {
            step.picture = PictureRef{matcher.Group(1), matcher.Group(2),
                                      SiteBase() + matcher.Group(1) + u'.' + matcher.Group(2)};
        }
        if (search(NamePattern(code))) {
            step.name = WithoutNbsp(matcher.Group(1));
        }
        if (search(PricePattern)) {
            // With a match at position 11 of length 4 this gives 15, one character more than the
            // match's end at 14. The minimum below keeps the offset inside the page when the match
            // ends the text.
            step.cutPosition = static_cast<qint32>(matcher.Position(0) + matcher.Length(0));
            step.price = Trimmed(WithoutNbsp(matcher.Group(1)));
            consumed += std::min<qsizetype>(step.cutPosition, remaining().size());
        } else {
            // The tag stands at the start of the remaining text, so its size steps just past it.
            // Without this the next search would find the same row again.
            consumed += step.rowTag.size();
        }
        step.remainingAfterCut = remaining().size();
        steps.push_back(std::move(step));
    }
    return steps;
}

// Code, name and price print in quotes when present, so an empty string can be told from a missing
// value.
void PrintTo(const WalkStep& step, std::ostream* out) {
    const auto text = [](const std::optional<QString>& value) {
        return value ? '"' + value->toStdString() + '"' : std::string("none");
    };
    *out << "{tag " << step.rowTag.toStdString() << ", left " << step.remainingAfterRowCut
         << ", code " << text(step.code) << ", ProductCode " << step.productCode.toStdString()
         << ", picture "
         << (step.picture ? step.picture->path.toStdString() + " . " +
                                step.picture->extension.toStdString() + " at " +
                                step.picture->address.toStdString()
                          : std::string("none"))
         << ", name " << text(step.name) << ", price " << text(step.price) << ", cut "
         << step.cutPosition << ", left " << step.remainingAfterCut << '}';
}

} // namespace baseline
