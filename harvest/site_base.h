#pragma once

#include <QString>

namespace harvest {

// The catalogue site's base address ("http://", the host, "/cat/"). Picture addresses always
// start with it, whatever host the listing address names. It holds the address fixed when the
// program is built; only tests point it elsewhere (at their loopback site).
QString SiteBase();

namespace state {
extern QString SiteBase;
} // namespace state

} // namespace harvest
