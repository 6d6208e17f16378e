// How a run ends: a failed one puts back every earlier file it replaced or
// removed, and every root; one that ends well lets go of them.
#include "shell/run/Publication.h"

#include "platform/FileMoves.h"

namespace zr {

std::optional<QString> Publication::putBack(const QString& aside, const QString& target, const QString& what)
{
    const PutBack back = PutBackEarlier(aside, target);
    switch (back.where) {
    case PutBack::Where::Back:
        return std::nullopt;
    case PutBack::Where::KeptVisible:
        return QStringLiteral("%1: %2 could not be put back (%3); it is kept as %4")
            .arg(target, what, back.reason, back.keptAs);
    case PutBack::Where::LeftHidden:
        break;
    }
    return QStringLiteral("%1: %2 could not be put back (%3); it is under the hidden name %4, which the next run that "
                          "writes in its folder removes")
        .arg(target, what, back.reason, back.keptAs);
}

void Publication::takeBack(const std::vector<size_t>& added)
{
    for (auto it = added.rbegin(); it != added.rend(); ++it) {
        const RunRecord::Entry& e = *record_.entries()[*it];
        if (e.aside.isEmpty())
            UnlinkFile(e.target);
        else if (const auto lost = putBack(e.aside, e.target, QStringLiteral("the earlier file")))
            record_.notRestored << *lost;
        record_.drop(*it);
    }
}

QStringList Publication::fail()
{
    std::lock_guard lock(mutex_);
    const qsizetype before = record_.notRestored.size();
    failLocked();
    return record_.notRestored.mid(before);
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
            // New where nothing was: it may stay.
            if (!e.removed)
                record_.noteNewSource(e.source);
            continue;
        }
        if (const auto lost = putBack(e.aside, e.target, QStringLiteral("the earlier file")))
            record_.notRestored << *lost;
        record_.keptEarlier = true;
        record_.drop(i);
    }
    for (RunRoots::Root& r : roots_.all()) {
        if (r.down && !r.aside.isEmpty()) {
            if (const auto lost = putBack(r.aside, r.path, QStringLiteral("the root KML file"))) {
                record_.notRestored << *lost;
            } else if (const std::optional<size_t> known = record_.indexOf(r.path)) {
                // The earlier root is back over the run's: that is no new file of the run.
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
    const qsizetype before = record_.notRestored.size();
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
            else if (const auto lost = putBack(r.aside, r.path, QStringLiteral("the root KML file")))
                record_.notRestored << *lost;
            r.down = false;
        }
    }
    // Whatever of the run never took its place goes with it.
    for (const QString& hidden : std::as_const(record_.staged))
        UnlinkFile(hidden);
    record_.staged.clear();
    claims_.releaseAll();
    claimed_.clear();
    return record_.notRestored.mid(before);
}

} // namespace zr
