#pragma once

#include <QString>

namespace harvest {

// The catalogue site's base address ("http://", the host, "/cat/"), fixed when the program is
// built. Picture addresses always start with it, whatever host the listing address names.
QString SiteBase();

} // namespace harvest
