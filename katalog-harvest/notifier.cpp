/*
 * Words the notifications for a changed and for a failed page, with the short page name in the
 * summary and the full address in the body, and passes them to the Send built for the platform.
 */
#include "katalog-harvest/notifier.h"

#include "katalog-harvest/price_history.h"
#include "katalog-harvest/progress.h"

using namespace Qt::StringLiterals;

namespace katalog_harvest {

void Notifier::Changed(const QString& address, const PageCounts& counts,
                       const QStringList& vanished) {
    if (counts.newCodeList.isEmpty() && counts.priceChanges.isEmpty() && vanished.isEmpty()) {
        return;
    }
    // Two new codes and one changed price give "418209_463431: 2 new, 1 prices changed, 0
    // vanished".
    Send(Progress::PageName(address) + u": "_s + QString::number(counts.newCodeList.size()) +
             u" new, "_s + QString::number(counts.priceChanges.size()) + u" prices changed, "_s +
             QString::number(vanished.size()) + u" vanished"_s,
         address);
}

void Notifier::Failed(const QString& address, const QString& message) {
    Send(Progress::PageName(address) + u": the harvest failed"_s,
         address + u"\n"_s + QString(message).replace(u"\r\n"_s, u"\n"_s));
}

} // namespace katalog_harvest
