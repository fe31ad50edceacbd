#pragma once

#include <QString>

namespace baseline {

// A listing page of `rows` product rows of about 1 KB each, as a shop's product table writes them:
// every row has its own code, picture, name and price, so every rule matches within the row.
QString SyntheticListingPage(int rows);

// The code of row `row` (0-based) of the synthetic page.
QString SyntheticCode(int row);

} // namespace baseline
