#pragma once

#include "harvest/listing_text.h"
#include "harvest/matcher.h"

#include <QString>
#include <QtGlobal>
#include <memory>

namespace harvest {

// What the listing rules read and cut while they walk a page. The run walks the one in
// harvest::state; a walk over a copy (the pictures a run will ask for, known ahead) leaves that
// one as it was.
struct ListingState {
    // What is left of the listing page; the run assigns each new page, the rules cut it.
    ListingText PageText;
    // The code of the last successful code search; empty at start, kept from run to run.
    QString ProductCode;
    // The cleaned name text of the current row, then its cleaned price text.
    QString CellText;
    // How many characters the price cut removes.
    qint32 CutPosition = 0;
};

// The harvest's working state, one of each for the whole process.
namespace state {

extern ListingState Listing;
inline ListingText& PageText = Listing.PageText;
inline QString& ProductCode = Listing.ProductCode;
inline QString& CellText = Listing.CellText;
inline qint32& CutPosition = Listing.CutPosition;
// Made when the main window is created, released when it closes; every rule needs it.
extern std::unique_ptr<harvest::Matcher> Matcher;

} // namespace state
} // namespace harvest
