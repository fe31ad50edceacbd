#pragma once

// Private to the store: the tables of the run log, as store/run_log.sql writes them.

#include <QString>

namespace store::detail {

// The statements of store/run_log.sql, built in; each creates its table only when missing.
QString RunLogSchema();

} // namespace store::detail
