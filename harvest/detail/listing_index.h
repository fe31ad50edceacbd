#pragma once

#include <QStringView>
#include <QtGlobal>
#include <array>
#include <optional>
#include <vector>

namespace harvest {

// Where the literal pieces of the listing patterns occur in one page, built once per page. The
// walk only ever drops text from the front, so each question "first piece at or after x" or
// "last piece at or before x" is a search in a sorted list, whatever is left of the page. The
// questions of a walk mostly move forward, so each list remembers where the last one ended (the
// index is therefore not for use from two threads at once).
// Positions are 0-based code-unit offsets into the whole page, kept in 32 bits: a page full of
// pieces costs the index about as much memory as its own text.
class ListingIndex {
public:
    enum class Piece {
        DataCellTag,   // <td class="productListing-data">
        PriceCellTag,  // <td align="right" class="productListing-data">
        CellEndTag,    // </td>
        NameLinkEnd,   // </a><br>
        TagClose,      // ">
        PictureSource, // "><img src="
        Rouble,        // the three letters of the rouble
        IdMark,        // id=
        Count
    };

    struct RowStart {
        qsizetype position;
        qsizetype length;
    };

    // A picture source with the first full stop behind it and the first quote mark behind that;
    // -1 for each that the page lacks.
    struct PictureText {
        qsizetype source;
        qsizetype fullStop;
        qsizetype quote;
    };

    // The longest page the index takes, in code units: positions and cut lengths of the walk are
    // 32-bit, and a cut may reach one past the page's end. Longer pages throw MatcherError.
    static constexpr qsizetype kMaxPageSize = 0x7FFFFFFE;

    explicit ListingIndex(QStringView page);

    static QStringView Text(Piece piece);

    // -1 when there is none.
    qsizetype First(Piece piece, qsizetype from) const;
    qsizetype Last(Piece piece, qsizetype upTo) const;
    std::optional<RowStart> FirstRowStart(qsizetype from) const;
    std::optional<PictureText> FirstPictureText(qsizetype from) const;
    // The first position at or after `from` where six ASCII digits begin.
    qsizetype FirstSixDigits(qsizetype from) const;
    // "id=" followed by the six-digit `code` (by "id=" alone for an empty code). Only for empty
    // or six-digit codes.
    qsizetype FirstCodeLink(QStringView code, qsizetype from) const;
    qsizetype LastCodeLink(QStringView code, qsizetype from, qsizetype upTo) const;

private:
    using Offset = quint32;
    // Sorted positions, and where the last "first at or after" question ended.
    struct Positions {
        std::vector<Offset> at;
        mutable std::size_t hint = 0;
    };
    struct DigitRun {
        Offset start;
        Offset end;
    };
    struct RowTag {
        Offset position;
        Offset length;
    };
    struct PictureEnds {
        Offset fullStop;
        Offset quote;
    };
    // "id=" and the six digits behind it, as a number; sorted by code, then by position.
    struct CodeLink {
        Offset code;
        Offset position;
    };
    using CodeLinks =
        std::pair<std::vector<CodeLink>::const_iterator, std::vector<CodeLink>::const_iterator>;

    const Positions& PositionsOf(Piece piece) const;
    CodeLinks LinksTo(QStringView code) const;

    std::array<Positions, static_cast<std::size_t>(Piece::Count)> pieces_;
    std::vector<PictureEnds> pictureEnds_; // one for each PictureSource, in the same order
    std::vector<RowTag> rowStarts_;
    std::vector<DigitRun> sixDigitRuns_; // maximal runs of at least six digits
    std::vector<CodeLink> codeLinks_;
};

} // namespace harvest
