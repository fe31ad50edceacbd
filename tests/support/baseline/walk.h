#pragma once

#include "harvest/detail/listing_rules.h"

#include <QString>
#include <iosfwd>
#include <optional>
#include <vector>

// Walks of a whole listing page, one record per row, so that the listing rules can be compared
// with a plain walk that hands every pattern to PCRE2 over the whole remaining text.
namespace baseline {

struct WalkStep {
    QString rowTag;
    qsizetype remainingAfterRowCut = 0;
    std::optional<QString> code;
    QString productCode; // as the code search left it
    std::optional<harvest::PictureRef> picture;
    std::optional<QString> name;
    std::optional<QString> price;
    qint32 cutPosition = 0; // 0 when the row had no price
    qsizetype remainingAfterCut = 0;
    bool operator==(const WalkStep&) const = default;
};

// Both walks call the steps in the harvest run's order. A row without a price is cut behind its
// row start tag. Text that remains is a suffix of the page, so its length identifies it.

// Through harvest's rules and state (PageText, ProductCode, ...), which the caller holds
// (test_support::HarvestState).
std::vector<WalkStep> WalkWithRules(const QString& page, const QString& productCode = {});

// The plain walk: its own matcher and state, every pattern over the whole remaining text.
std::vector<WalkStep> WalkNaively(const QString& page, const QString& productCode = {});

void PrintTo(const WalkStep& step, std::ostream* out);

} // namespace baseline
