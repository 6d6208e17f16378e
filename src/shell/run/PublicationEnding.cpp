// How a run ends: a failed one puts back every earlier file it replaced or
// removed, and every root; one that ends well lets go of them.
#include "shell/run/Publication.h"

#include "platform/FileMoves.h"
#include "platform/ReplacingFlush.h"

namespace zr {

bool Publication::putBack(const QString& aside, const QString& target, bool root)
{
    const PutBack back = PutBackEarlier(aside, target);
    if (back.back())
        return true;
    record_.lost.push_back({target, root, back, S_ISREG(KindOf(target))});
    return false;
}

void Publication::takeBack(const std::vector<size_t>& added)
{
    for (auto it = added.rbegin(); it != added.rend(); ++it) {
        const RunRecord::Entry& e = *record_.entries()[*it];
        if (e.aside.isEmpty())
            UnlinkFile(e.target);
        else
            putBack(e.aside, e.target, false);
        record_.drop(*it);
    }
}

std::optional<FlushFailure> Publication::flushWrittenInPlace()
{
    std::lock_guard lock(mutex_);
    if (record_.failed)
        return std::nullopt;
    std::optional<FlushFailure> failure = flushInPlaceLocked();
    if (failure)
        failLocked();
    return failure;
}

std::optional<FlushFailure> Publication::flushInPlaceLocked()
{
    std::vector<Replacing> files;
    std::vector<RunRecord::Entry*> entries;
    for (auto& e : record_.entries()) {
        if (!e || !e->inPlace || e->aside.isEmpty() || e->removed)
            continue;
        if (S_ISREG(KindOf(e->target))) {
            files.push_back({e->target, e->aside});
            entries.push_back(&*e);
        }
    }
    // One flush of the file system for all of them.
    std::optional<FlushFailure> failure = FlushReplacing(files, FlushBy::FileSystem);
    if (!failure) {
        for (RunRecord::Entry* e : entries)
            e->inPlace = false;
    }
    return failure;
}

QStringList Publication::fail()
{
    std::lock_guard lock(mutex_);
    const size_t before = record_.lost.size();
    failLocked();
    return record_.lostLines(before);
}

void Publication::failLocked()
{
    record_.failed = true;
    undo();
}

void Publication::undo()
{
    auto& entries = record_.entries();
    for (size_t i = entries.size(); i-- > 0;) {
        if (!entries[i])
            continue;
        const RunRecord::Entry& e = *entries[i];
        if (e.aside.isEmpty()) {
            // New where nothing was: it may stay. A name a step was to write
            // and did not (a folder stands there, say) holds nothing new.
            if (!e.removed && S_ISREG(KindOf(e.target)))
                record_.noteNewSource(e.source);
            continue;
        }
        putBack(e.aside, e.target, false);
        record_.keptEarlier = true;
        record_.drop(i);
    }
    for (RunRoots::Root& r : roots_.all()) {
        if (r.down && !r.aside.isEmpty()) {
            if (putBack(r.aside, r.path, true)) {
                // The earlier root is back over the run's: that is no new file of the run.
                if (const std::optional<size_t> known = record_.indexOf(r.path))
                    record_.drop(*known);
            }
        }
        r.down = false;
        r.aside.clear();
    }
}

QStringList Publication::finish(End end)
{
    std::lock_guard lock(mutex_);
    if (record_.finished)
        return {};
    const size_t before = record_.lost.size();
    if (end == End::Done && !record_.failed) {
        // Files steps wrote in place over earlier ones reach the disk before
        // the earlier ones go; when they cannot, the earlier ones stay.
        if (std::optional<FlushFailure> failure = flushInPlaceLocked()) {
            record_.endFailure = failure->text(failure->file);
            record_.failed = true;
        }
    }
    record_.finished = true;
    if (end == End::Stopped || record_.failed) {
        record_.failed = true;
        undo();
        if (end == End::Stopped) {
            for (const auto& e : record_.entries()) {
                if (e && !e->removed)
                    UnlinkFile(e->target);
            }
            record_.clear();
            record_.newSources.clear();
        }
    } else {
        for (const auto& e : record_.entries()) {
            if (e && !e->aside.isEmpty())
                UnlinkFile(e->aside);
        }
        for (RunRoots::Root& r : roots_.all()) {
            if (!r.down || r.aside.isEmpty())
                continue;
            // A root the run did not write anew stands again over its tree.
            if (record_.placedByRun(r.path))
                UnlinkFile(r.aside);
            else
                putBack(r.aside, r.path, true);
            r.down = false;
        }
    }
    // Whatever of the run never took its place goes with it.
    for (const QString& hidden : std::as_const(record_.staged))
        UnlinkFile(hidden);
    record_.staged.clear();
    claims_.releaseAll();
    claimed_.clear();
    return record_.lostLines(before);
}

} // namespace zr
