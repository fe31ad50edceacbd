#pragma once

#include "harvest/listing_text.h"
#include "harvest/matcher.h"

#include <QString>
#include <QtGlobal>
#include <memory>

// The harvest's working state, one of each for the whole process.
namespace harvest::state {

// What is left of the listing page; the run assigns each new page, the rules cut it.
extern ListingText PageText;
// The code of the last successful code search; empty at start, kept from run to run.
extern QString ProductCode;
// The cleaned name text of the current row, then its cleaned price text.
extern QString CellText;
// How many characters the price cut removes.
extern qint32 CutPosition;
// Made when the main window is created, released when it closes; every rule needs it.
extern std::unique_ptr<harvest::Matcher> Matcher;

} // namespace harvest::state
