#include "katalog-harvest/notifier.h"
#include "katalog-harvest/progress.h"

using namespace Qt::StringLiterals;

namespace katalog_harvest {

// Windows has no session bus; its own notifications come with the installer, which registers
// the program with the shell. Until then it says so once, as without a session bus.
void Notifier::Send(const QString&, const QString&) {
    if (!warned_) {
        progress_.Warning(u"no session bus, so no desktop notification is sent"_s);
        warned_ = true;
    }
}

} // namespace katalog_harvest
