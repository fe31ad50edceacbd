#include "harvest/site_base.h"

namespace harvest {

namespace state {
QString SiteBase = QStringLiteral(HARVEST_SITE_BASE);
} // namespace state

QString SiteBase() {
    return state::SiteBase;
}

} // namespace harvest
