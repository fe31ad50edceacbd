#pragma once

#include <QStringView>
#include <QtGlobal>
#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

namespace harvest {

// Where the literal pieces of the listing patterns occur in one page, built once per page. The
// walk only ever drops text from the front, so each question "first piece at or after x" or
// "last piece at or before x" is a search in a sorted list, whatever is left of the page. The
// questions of a walk mostly move forward, so each list remembers where the last one ended (the
// index is therefore not for use from two threads at once).
// Positions are 0-based code-unit offsets into the whole page.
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
        FullStop,      // .
        Quote,         // "
        Count
    };

    struct RowStart {
        qsizetype position;
        qsizetype length;
    };

    explicit ListingIndex(QStringView page);

    static QStringView text(Piece piece);

    // -1 when there is none.
    qsizetype first(Piece piece, qsizetype from) const;
    qsizetype last(Piece piece, qsizetype upTo) const;
    std::optional<RowStart> firstRowStart(qsizetype from) const;
    // The first position at or after `from` where six ASCII digits begin.
    qsizetype firstSixDigits(qsizetype from) const;
    // "id=" followed by the six-digit `code` (by "id=" alone for an empty code). Only for empty
    // or six-digit codes.
    qsizetype firstCodeLink(QStringView code, qsizetype from) const;
    qsizetype lastCodeLink(QStringView code, qsizetype from, qsizetype upTo) const;

private:
    // Sorted positions, and where the last "first at or after" question ended.
    struct Positions {
        std::vector<qsizetype> at;
        mutable std::size_t hint = 0;
    };
    struct DigitRun {
        qsizetype start;
        qsizetype end;
    };
    const Positions* codeLinks(QStringView code) const;

    std::array<Positions, static_cast<std::size_t>(Piece::Count)> pieces_;
    std::vector<RowStart> rowStarts_;
    std::vector<DigitRun> sixDigitRuns_; // maximal runs of at least six digits
    std::unordered_map<quint32, Positions> codeLinks_;
};

} // namespace harvest
