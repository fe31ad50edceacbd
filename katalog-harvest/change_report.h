#pragma once

// What changed on each page harvested whole, on standard output (the journal, under the timer):
// the codes that are new, the prices that changed (old -> new), and the codes the previous
// whole run of the page listed that this one did not. As text, one line each:
//
//   418209_463431: new 100005
//   418209_463431: price 100001 100.25 -> 150
//   418209_463431: vanished 100002
//
// as CSV (a header, then page;change;code;old;new, the page by its address), or as JSON, one
// object a page and line: {"page":..., "run":..., "new":[...], "changed":[{"code","old","new"}],
// "vanished":[...]}.

#include "katalog-harvest/price_history.h"

#include <QString>
#include <QStringList>
#include <cstdio>

namespace katalog_harvest {

enum class ChangeFormat { Text, Csv, Json };

class ChangeReport {
public:
    ChangeReport(std::FILE* out, ChangeFormat format) : out_(out), format_(format) {}

    void Page(const QString& address, qint64 runId, const PageCounts& counts,
              const QStringList& vanished);

private:
    std::FILE* out_;
    ChangeFormat format_;
    bool headed_ = false;
};

} // namespace katalog_harvest
