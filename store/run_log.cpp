#include "store/run_log.h"

namespace store {

// Records nothing yet.
struct RunLog::Impl {};

RunLog::RunLog(Table&, const QString&, const QString&) : impl_(std::make_unique<Impl>()) {}

RunLog::~RunLog() = default;

void RunLog::Finish(RunOutcome, const QString&) {}

qint64 RunLog::RunId() const {
    return 0;
}

} // namespace store
