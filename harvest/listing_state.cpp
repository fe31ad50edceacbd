#include "harvest/listing_state.h"

namespace harvest::state {

ListingText PageText;
QString ProductCode;
QString CellText;
qint32 CutPosition = 0;
std::unique_ptr<harvest::Matcher> Matcher;

} // namespace harvest::state
