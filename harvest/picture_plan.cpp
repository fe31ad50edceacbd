#include "harvest/picture_plan.h"

#include "harvest/listing_rules.h"
#include "harvest/listing_state.h"

#include <exception>

namespace harvest {

QStringList PlannedPictures(const ListingState& listing) {
    QStringList addresses;
    try {
        ListingState walk = listing;
        while (FindRowStart(walk)) {
            FindProductCode(walk);
            if (const std::optional<PictureRef> picture = FindPicture(walk)) {
                addresses.append(picture->address);
            }
            // The name sets only the cell text, which no later search reads: it is passed over.
            if (FindPrice(walk)) {
                CutAfterPrice(walk);
            } else {
                CutAfterRowStart(walk);
            }
        }
    } catch (const std::exception&) {
        // The run meets the same fault at the same row and reports it there; what was found
        // before it is still what the run fetches first.
    }
    return addresses;
}

} // namespace harvest
