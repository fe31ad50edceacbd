#include "harvest/site_base.h"

namespace harvest {

QString SiteBase() {
    return QStringLiteral(HARVEST_SITE_BASE);
}

} // namespace harvest
