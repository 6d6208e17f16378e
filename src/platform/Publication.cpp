// Renames into place, each earlier file kept under a hidden name beside its
// own (a hard link where the file system has them) until the run ends.
#include "Publication.h"

#include "platform/FileSystem.h"

#include <QFile>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace zr {

namespace {

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

bool Rename(const QString& from, const QString& to)
{
    return ::rename(Native(from).constData(), Native(to).constData()) == 0;
}

void Unlink(const QString& path)
{
    ::unlink(Native(path).constData());
}

// 0 when nothing is there, else the st_mode of what is (a link itself, not
// what it points at).
mode_t KindOf(const QString& path)
{
    struct stat st;
    if (::lstat(Native(path).constData(), &st) != 0)
        return 0;
    return st.st_mode;
}

QString Failure(const QString& path, const QString& what, int error)
{
    return QStringLiteral("%1: %2: %3").arg(path, what, SystemReason(error));
}

std::function<void(const QString&)>& BeforePlacingHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

} // namespace

void Publication::SetBeforePlacing(std::function<void(const QString& target)> hook)
{
    BeforePlacingHook() = std::move(hook);
}

Publication::~Publication()
{
    if (!finished_ && !failed_)
        fail();
}

void Publication::addRoot(const QString& path)
{
    std::lock_guard lock(mutex_);
    if (path.isEmpty())
        return;
    for (const Root& r : roots_) {
        if (r.path == path)
            return;
    }
    roots_.push_back({path, QString(), false});
    // A failed run writes no root over an earlier one, so none need go down.
    if (begun_ && !failed_) {
        if (const std::optional<QString> error = takeDownRoots()) {
            notRestored_ << *error;
            failed_ = true;
            undo();
        }
    }
}

std::optional<QString> Publication::takeDownRoots()
{
    for (Root& r : roots_) {
        if (r.down)
            continue;
        const mode_t kind = KindOf(r.path);
        if (kind != 0 && !S_ISDIR(kind)) {
            const QString aside = PartPathBeside(r.path);
            if (!Rename(r.path, aside) && errno != ENOENT)
                return Failure(r.path, QStringLiteral("the root KML file could not be set aside"), errno);
            r.aside = aside;
        }
        r.down = true;
    }
    begun_ = true;
    return std::nullopt;
}

std::optional<QString> Publication::placeOne(const QString& staged, const QString& target, const QString& source,
                                             std::vector<size_t>& added)
{
    if (BeforePlacingHook())
        BeforePlacingHook()(target);
    const auto known = byTarget_.constFind(target);
    if (known != byTarget_.constEnd() && entries_[*known]) {
        // Placed by this run already: what was there before it is kept aside.
        if (!Rename(staged, target)) {
            const int error = errno;
            Unlink(staged);
            return Failure(target, QStringLiteral("the file could not take its place"), error);
        }
        entries_[*known]->removed = false;
        ++placed_;
        return std::nullopt;
    }
    const mode_t kind = KindOf(target);
    if (S_ISDIR(kind)) {
        Unlink(staged);
        return Failure(target, QStringLiteral("the file could not take its place"), EISDIR);
    }
    QString aside;
    bool moved = false;
    if (kind != 0) {
        aside = PartPathBeside(target);
        if (::link(Native(target).constData(), Native(aside).constData()) != 0) {
            // Without hard links the earlier file moves aside instead.
            if (!Rename(target, aside)) {
                const int error = errno;
                Unlink(staged);
                return Failure(target, QStringLiteral("the earlier file could not be kept aside"), error);
            }
            moved = true;
        }
    }
    if (!Rename(staged, target)) {
        const int error = errno;
        if (!aside.isEmpty()) {
            if (moved)
                Rename(aside, target);
            else
                Unlink(aside);
        }
        Unlink(staged);
        return Failure(target, QStringLiteral("the file could not take its place"), error);
    }
    entries_.push_back(Entry{target, aside, source, false});
    byTarget_.insert(target, entries_.size() - 1);
    added.push_back(entries_.size() - 1);
    ++placed_;
    return std::nullopt;
}

Publication::Placed Publication::placeGroup(const std::vector<StagedTarget>& files, const QString& source)
{
    std::lock_guard lock(mutex_);
    Placed result;
    if (files.empty())
        return result;
    if (failed_) {
        bool earlier = false;
        for (const auto& [staged, target] : files)
            earlier = earlier || earlierLocked(target);
        if (earlier) {
            for (const auto& [staged, target] : files)
                Unlink(staged);
            result.withheld = true;
            keptEarlier_ = true;
            return result;
        }
    }
    if (!begun_ && !failed_) {
        if (const std::optional<QString> error = takeDownRoots()) {
            // Files under a root that still stands would make a tree of two runs.
            for (const auto& [staged, target] : files)
                Unlink(staged);
            result.error = error;
            failed_ = true;
            undo();
            return result;
        }
    }
    std::vector<size_t> added;
    for (size_t i = 0; i < files.size(); ++i) {
        if (std::optional<QString> error = placeOne(files[i].first, files[i].second, source, added)) {
            for (size_t j = i + 1; j < files.size(); ++j)
                Unlink(files[j].first);
            // Half a group is no group: its own files go, and the earlier
            // ones under their names come back with the rest.
            takeBack(added);
            result.error = error;
            result.failedTarget = files[i].second;
            failed_ = true;
            undo();
            return result;
        }
        ++result.placed;
    }
    if (failed_ && !source.isEmpty() && !newSources_.contains(source))
        newSources_ << source;
    return result;
}

Publication::Placed Publication::place(const QString& staged, const QString& target, const QString& source)
{
    return placeGroup({{staged, target}}, source);
}

void Publication::takeBack(const std::vector<size_t>& added)
{
    for (auto it = added.rbegin(); it != added.rend(); ++it) {
        const Entry& e = *entries_[*it];
        if (e.aside.isEmpty()) {
            Unlink(e.target);
        } else if (!Rename(e.aside, e.target)) {
            notRestored_ << Failure(e.target, QStringLiteral("the earlier file could not be put back (it is kept as %1)")
                                                  .arg(e.aside),
                                    errno);
        }
        dropEntry(*it);
    }
}

std::optional<QString> Publication::remove(const QString& target)
{
    std::lock_guard lock(mutex_);
    if (failed_) {
        keptEarlier_ = keptEarlier_ || KindOf(target) != 0;
        return std::nullopt;
    }
    if (!begun_) {
        if (const std::optional<QString> error = takeDownRoots())
            return error;
    }
    const auto known = byTarget_.constFind(target);
    if (known != byTarget_.constEnd() && entries_[*known]) {
        Entry& e = *entries_[*known];
        if (::unlink(Native(target).constData()) != 0 && errno != ENOENT)
            return Failure(target, QStringLiteral("the file could not be removed"), errno);
        if (e.aside.isEmpty())
            dropEntry(*known);
        else
            e.removed = true;
        return std::nullopt;
    }
    const mode_t kind = KindOf(target);
    if (kind == 0)
        return std::nullopt;
    if (S_ISDIR(kind))
        return Failure(target, QStringLiteral("the file could not be removed"), EISDIR);
    const QString aside = PartPathBeside(target);
    if (!Rename(target, aside))
        return Failure(target, QStringLiteral("the file could not be removed"), errno);
    entries_.push_back(Entry{target, aside, QString(), true});
    byTarget_.insert(target, entries_.size() - 1);
    return std::nullopt;
}

std::optional<QString> Publication::clearForWriting(const QStringList& targets)
{
    std::lock_guard lock(mutex_);
    if (!begun_ && !failed_) {
        if (const std::optional<QString> error = takeDownRoots())
            return error;
    }
    begun_ = true;
    for (const QString& target : targets) {
        const auto known = byTarget_.constFind(target);
        if (known != byTarget_.constEnd() && entries_[*known])
            continue;
        const mode_t kind = KindOf(target);
        QString aside;
        if (kind != 0 && !S_ISDIR(kind)) {
            aside = PartPathBeside(target);
            if (!Rename(target, aside))
                return Failure(target, QStringLiteral("the earlier file could not be kept aside"), errno);
        }
        entries_.push_back(Entry{target, aside, QString(), false});
        byTarget_.insert(target, entries_.size() - 1);
    }
    return std::nullopt;
}

bool Publication::mayWriteInPlace()
{
    std::lock_guard lock(mutex_);
    if (failed_)
        return false;
    if (!begun_ && takeDownRoots())
        return false;
    return true;
}

void Publication::adoptNew(const QStringList& targets, const QString& source)
{
    std::lock_guard lock(mutex_);
    for (const QString& target : targets) {
        if (byTarget_.contains(target))
            continue;
        entries_.push_back(Entry{target, QString(), source, false});
        byTarget_.insert(target, entries_.size() - 1);
        ++placed_;
    }
    if (failed_ && !source.isEmpty() && !targets.isEmpty() && !newSources_.contains(source))
        newSources_ << source;
}

QStringList Publication::fail()
{
    std::lock_guard lock(mutex_);
    const qsizetype before = notRestored_.size();
    failed_ = true;
    undo();
    return notRestored_.mid(before);
}

void Publication::dropEntry(size_t index)
{
    byTarget_.remove(entries_[index]->target);
    entries_[index].reset();
}

void Publication::undo()
{
    for (size_t i = entries_.size(); i-- > 0;) {
        if (!entries_[i])
            continue;
        const Entry& e = *entries_[i];
        if (e.aside.isEmpty()) {
            // New where nothing was: it may stay.
            if (!e.removed && !e.source.isEmpty() && !newSources_.contains(e.source))
                newSources_ << e.source;
            continue;
        }
        if (!Rename(e.aside, e.target))
            notRestored_ << Failure(e.target,
                                    QStringLiteral("the earlier file could not be put back (it is kept as %1)")
                                        .arg(e.aside),
                                    errno);
        keptEarlier_ = true;
        dropEntry(i);
    }
    for (Root& r : roots_) {
        if (r.down && !r.aside.isEmpty()) {
            if (!Rename(r.aside, r.path)) {
                notRestored_ << Failure(r.path,
                                        QStringLiteral("the root KML file could not be put back (it is kept as %1)")
                                            .arg(r.aside),
                                        errno);
            } else if (const auto known = byTarget_.constFind(r.path); known != byTarget_.constEnd()) {
                // The earlier root is back over the run's: that is no new file of the run.
                dropEntry(*known);
            }
        }
        r.down = false;
        r.aside.clear();
    }
}

QStringList Publication::finish(End end)
{
    std::lock_guard lock(mutex_);
    const qsizetype before = notRestored_.size();
    if (finished_)
        return {};
    finished_ = true;
    if (end == End::Stopped || failed_) {
        failed_ = true;
        undo();
        if (end == End::Stopped) {
            for (auto& e : entries_) {
                if (e && !e->removed)
                    Unlink(e->target);
            }
            entries_.clear();
            byTarget_.clear();
            newSources_.clear();
        }
        return notRestored_.mid(before);
    }
    for (const auto& e : entries_) {
        if (e && !e->aside.isEmpty())
            Unlink(e->aside);
    }
    for (Root& r : roots_) {
        if (!r.down || r.aside.isEmpty())
            continue;
        // A root the run did not write anew stands again over its tree.
        if (placedByRunLocked(r.path))
            Unlink(r.aside);
        else if (!Rename(r.aside, r.path))
            notRestored_ << Failure(r.path,
                                    QStringLiteral("the root KML file could not be put back (it is kept as %1)")
                                        .arg(r.aside),
                                    errno);
        r.down = false;
    }
    return notRestored_.mid(before);
}

bool Publication::earlierLocked(const QString& target) const
{
    const auto known = byTarget_.constFind(target);
    if (known != byTarget_.constEnd() && entries_[*known])
        return !entries_[*known]->aside.isEmpty();
    for (const Root& r : roots_) {
        if (r.path == target && r.down)
            return !r.aside.isEmpty();
    }
    return KindOf(target) != 0;
}

bool Publication::placedByRunLocked(const QString& target) const
{
    const auto known = byTarget_.constFind(target);
    return known != byTarget_.constEnd() && entries_[*known] && !entries_[*known]->removed;
}

bool Publication::earlier(const QString& target) const
{
    std::lock_guard lock(mutex_);
    return earlierLocked(target);
}

bool Publication::placedByRun(const QString& target) const
{
    std::lock_guard lock(mutex_);
    return placedByRunLocked(target);
}

bool Publication::failed() const
{
    std::lock_guard lock(mutex_);
    return failed_;
}

bool Publication::begun() const
{
    std::lock_guard lock(mutex_);
    return begun_;
}

int Publication::placedCount() const
{
    std::lock_guard lock(mutex_);
    return placed_;
}

QStringList Publication::newSources() const
{
    std::lock_guard lock(mutex_);
    return newSources_;
}

bool Publication::keptEarlier() const
{
    std::lock_guard lock(mutex_);
    return keptEarlier_;
}

QStringList Publication::notRestored() const
{
    std::lock_guard lock(mutex_);
    return notRestored_;
}

} // namespace zr
