#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// The rules that read product rows out of a page's listing state, in the order the harvest run
// calls them for each row. Every search runs over the whole remaining page, so a value the current
// row lacks is taken from a later row. Each search throws std::logic_error when state::Matcher is
// not there, and MatcherError when the matcher gives up. Each rule works on the state it is given;
// without one, on the run's own (harvest::state).
namespace harvest {

struct ListingState;

// Cuts PageText so that it begins with the next row start tag and gives the tag; nothing when no
// row start is left (PageText is unchanged then).
std::optional<QString> FindRowStart(ListingState& listing);
std::optional<QString> FindRowStart();

// The first six digits behind the first data cell tag that some "</td>" follows; sets
// ProductCode. Nothing found leaves ProductCode as it was.
std::optional<QString> FindProductCode(ListingState& listing);
std::optional<QString> FindProductCode();

struct PictureRef {
    QString path;
    QString extension;
    QString address; // SiteBase() + path + "." + extension
    bool operator==(const PictureRef&) const = default;
};
// The picture source behind the first link to ProductCode.
std::optional<PictureRef> FindPicture(ListingState& listing);
std::optional<PictureRef> FindPicture();

// The name behind the last usable link to ProductCode; sets CellText to it without "&nbsp;".
std::optional<QString> FindName(ListingState& listing);
std::optional<QString> FindName();

// The first right-aligned price cell: sets CutPosition to the 1-based position just behind the
// match and CellText to its text without "&nbsp;" and trimmed of U+0000..U+0020; gives CellText.
std::optional<QString> FindPrice(ListingState& listing);
std::optional<QString> FindPrice();

// Removes the first CutPosition characters of PageText (all of them when it is shorter).
void CutAfterPrice(ListingState& listing);
void CutAfterPrice();

// Removes the row start tag PageText begins with, for a row that has no price to cut behind.
void CutAfterRowStart(ListingState& listing);
void CutAfterRowStart();

// The text with every "&nbsp;" removed in a single pass.
QString RemoveNbsp(QStringView text);

} // namespace harvest
