/*
 * Defines the one process-wide listing state and matcher pointer, initially null.
 */
#include "harvest/listing_state.h"

namespace harvest::state {

ListingState Listing;
std::unique_ptr<harvest::Matcher> Matcher;

} // namespace harvest::state
