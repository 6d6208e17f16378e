/*
 * Keeps the run's entries in a vector reached by name through byTarget_. A dropped entry leaves an
 * empty slot, so every index already handed out stays valid. Also turns the earlier files that
 * could not be put back into message lines.
 */
#include "RunRecord.h"

namespace zr {

// Returns the new entry's index. Adding the same target again repoints byTarget_ to the newer
// entry.
size_t RunRecord::add(Entry entry)
{
    const QString target = entry.target;
    entries_.push_back(std::move(entry));
    byTarget_.insert(target, entries_.size() - 1);
    return entries_.size() - 1;
}

std::optional<size_t> RunRecord::indexOf(const QString& target) const
{
    const auto known = byTarget_.constFind(target);
    // A target whose slot was dropped counts as unknown.
    if (known == byTarget_.constEnd() || !entries_[*known])
        return std::nullopt;
    return *known;
}

RunRecord::Entry* RunRecord::find(const QString& target)
{
    const std::optional<size_t> i = indexOf(target);
    return i ? &*entries_[*i] : nullptr;
}

const RunRecord::Entry* RunRecord::find(const QString& target) const
{
    const std::optional<size_t> i = indexOf(target);
    return i ? &*entries_[*i] : nullptr;
}

// The slot is emptied, not erased, so the indices in callers' added lists still point where they
// did.
void RunRecord::drop(size_t index)
{
    byTarget_.remove(entries_[index]->target);
    entries_[index].reset();
}

void RunRecord::clear()
{
    entries_.clear();
    byTarget_.clear();
}

bool RunRecord::placedByRun(const QString& target) const
{
    const Entry* e = find(target);
    return e && !e->removed;
}

QString RunRecord::Lost::whereItIs() const
{
    if (where.where == PutBack::Where::KeptVisible)
        return QStringLiteral("it is kept as ") + where.keptAs;
    return QStringLiteral("it is under the hidden name %1, which a later run that writes in its folder removes: copy "
                          "it elsewhere before then")
        .arg(where.keptAs);
}

QString RunRecord::Lost::line() const
{
    const QString what = root ? QStringLiteral("the root KML file") : QStringLiteral("the earlier file");
    return QStringLiteral("%1: %2 could not be put back (%3); %4").arg(target, what, where.reason, whereItIs());
}

bool RunRecord::lostAt(const QString& target) const
{
    // Matches on target alone, so a lost root and a lost file of the same name both count.
    for (const Lost& l : lost) {
        if (l.target == target)
            return true;
    }
    return false;
}

QStringList RunRecord::lostLines(size_t from) const
{
    QStringList lines;
    // Passing from as lost.size() taken before a step returns only what that step lost.
    for (size_t i = from; i < lost.size(); ++i)
        lines << lost[i].line();
    return lines;
}

void RunRecord::noteNewSource(const QString& source)
{
    // Skips an empty source and keeps each source once, in the order first noted.
    if (!source.isEmpty() && !newSources.contains(source))
        newSources << source;
}

} // namespace zr
