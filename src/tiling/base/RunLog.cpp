// Each text and yield passed on to the caller; every failure kept.
#include "RunLog.h"

namespace zr {

RunLog::RunLog(const SplitCallbacks& callbacks)
    : callbacks_(callbacks)
{
    // Without a caller's publication, the log makes its own and closes it through the callbacks'
    // stopRequested, so publication() always has one to return.
    if (!callbacks_.publication) {
        own_.emplace();
        own_->setCloseSource(callbacks_.stopRequested);
    }
}

void RunLog::end()
{
    // Only the log's own publication is finished here; a caller's is left for the caller to end.
    if (own_)
        own_->finish(Publication::End::Done);
}

void RunLog::status(const QString& text)
{
    // texts keeps every status in order, even when no status callback is set.
    texts << text;
    if (callbacks_.status)
        callbacks_.status(text);
    yield();
}

void RunLog::yield()
{
    if (callbacks_.yield)
        callbacks_.yield();
}

bool RunLog::stopRequested() const
{
    return publication().stopNow();
}

void RunLog::fail(StepFailure failure)
{
    failures.push_back(std::move(failure));
}

void RunLog::fail(std::vector<StepFailure> more)
{
    for (StepFailure& f : more)
        failures.push_back(std::move(f));
}

} // namespace zr
