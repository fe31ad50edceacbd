#pragma once

#include <QStringList>

namespace harvest {

struct ListingState;

// The picture addresses a run over `listing` will fetch, in the order it fetches them: the rules
// walked over a copy, row by row as the run walks them, so `listing` itself is left as it is.
// A fault of the rules ends the list where the run would meet it too.
QStringList PlannedPictures(const ListingState& listing);

} // namespace harvest
