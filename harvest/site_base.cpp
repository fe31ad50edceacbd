/*
 * Both functions read the global at each call, so replacing the base also moves the default
 * listing address; the built-in value is checked at compile time.
 */
#include "harvest/site_base.h"

namespace harvest {

static_assert(SiteBaseFault(std::string_view(HARVEST_SITE_BASE)) == nullptr,
              "SITE_BASE must be http://HOST[:PORT]/cat/");

namespace state {
QString SiteBase = QStringLiteral(HARVEST_SITE_BASE);
} // namespace state

QString SiteBase() {
    return state::SiteBase;
}

QString DefaultListingAddress() {
    return state::SiteBase + u"index.php?cPath=418209_463431";
}

} // namespace harvest
