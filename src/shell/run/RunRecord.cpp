#include "RunRecord.h"

namespace zr {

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

void RunRecord::noteNewSource(const QString& source)
{
    if (!source.isEmpty() && !newSources.contains(source))
        newSources << source;
}

} // namespace zr
