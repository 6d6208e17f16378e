// A run's files take their places: each earlier file a file replaces is
// kept under a hidden name beside its own (a hard link where the file system
// has them) until the run ends.
#include "shell/run/Publication.h"

#include "platform/FileMoves.h"
#include "platform/FileSystem.h"
#include "platform/ReplacingFlush.h"

#include <algorithm>
#include <cerrno>

namespace zr {

namespace {

// Builds "<target>: <what>: <reason>", which Placed::why() trims back to "<what>: <reason>" by
// stripping the failedTarget prefix.
QString Failure(const QString& path, const QString& what, int error)
{
    return QStringLiteral("%1: %2: %3").arg(path, what, SystemReason(error));
}

std::function<void(const QString&)>& BeforePlacingHook()
{
    // The hook is shared by every Publication, not kept per run.
    static std::function<void(const QString&)> hook;
    return hook;
}

} // namespace

void Publication::SetBeforePlacing(std::function<void(const QString& target)> hook)
{
    BeforePlacingHook() = std::move(hook);
}

// Moves one staged file onto target and drops it from record_.staged. The index is pushed to added
// only for a name new to the run, so placeGroup can take the group back. On failure the staged
// file is unlinked, and the returned text starts with target.
std::optional<QString> Publication::placeOne(const QString& staged, const QString& target, const QString& source,
                                             std::vector<size_t>& added)
{
    if (BeforePlacingHook())
        BeforePlacingHook()(target);
    // The first entry for a name keeps the earlier file aside, so a later file renames straight
    // over the run's own. Clearing inPlace stops flushInPlaceLocked from treating the name as a
    // step's in-place write.
    if (RunRecord::Entry* known = record_.find(target)) {
        // Placed by this run already: what was there before it is kept aside.
        if (const int error = RenameFile(staged, target)) {
            UnlinkFile(staged);
            record_.staged.remove(staged);
            return Failure(target, QStringLiteral("the file could not take its place"), error);
        }
        record_.staged.remove(staged);
        known->removed = false;
        known->inPlace = false;
        closing_.moved();
        return std::nullopt;
    }
    // Kind 0 means nothing stands at target: no aside name is made. The entry's empty aside then
    // tells takeBack to unlink and undo to leave the file.
    const mode_t kind = KindOf(target);
    if (S_ISDIR(kind)) {
        UnlinkFile(staged);
        record_.staged.remove(staged);
        return Failure(target, QStringLiteral("the file could not take its place"), EISDIR);
    }
    QString aside;
    bool moved = false;
    if (kind != 0) {
        aside = PartPathBeside(target);
        // KeepAside reports through moved whether the earlier file left target or was only linked
        // beside it; the rename failure path below depends on that.
        if (const int error = KeepAside(target, aside, moved)) {
            UnlinkFile(staged);
            record_.staged.remove(staged);
            return Failure(target, QStringLiteral("the earlier file could not be kept aside"), error);
        }
    }
    // If the rename fails, target is restored: an earlier file that was moved goes back, while a
    // linked copy is just unlinked, since the original never left target.
    if (const int error = RenameFile(staged, target)) {
        if (moved)
            putBack(aside, target, false);
        else if (!aside.isEmpty())
            UnlinkFile(aside);
        UnlinkFile(staged);
        record_.staged.remove(staged);
        return Failure(target, QStringLiteral("the file could not take its place"), error);
    }
    record_.staged.remove(staged);
    // The new entry is {target, aside, source, removed=false}; its index goes in added so a
    // failure later in the same group can undo it in reverse order.
    added.push_back(record_.add({target, aside, source, false}));
    closing_.moved();
    return std::nullopt;
}

QString Publication::Placed::why() const
{
    if (!error)
        return QString();
    const QString prefix = failedTarget + QStringLiteral(": ");
    // Only an exact "<failedTarget>: " prefix is stripped; an error that does not start with it
    // comes back whole.
    return error->startsWith(prefix) ? error->mid(prefix.size()) : *error;
}

// The order is: claim the folders, withhold in a failed run, take the roots down before the first
// placing, flush the in-place writes if a root goes up, flush the replacing files, and then rename
// each file. A failure after the checks takes the whole group back.
Publication::Placed Publication::placeGroup(const std::vector<StagedTarget>& files, const QString& source)
{
    std::lock_guard lock(mutex_);
    Placed result;
    // An empty group returns placed=0 without claiming folders or touching roots.
    if (files.empty())
        return result;
    // Unlinks the staged files from index from onward and forgets them in record_.staged; placed
    // files are passed over by starting after them.
    const auto drop = [&](size_t from) {
        for (size_t j = from; j < files.size(); ++j) {
            UnlinkFile(files[j].first);
            record_.staged.remove(files[j].first);
        }
    };
    // Nothing of the group takes its place, and the run has failed.
    const auto refuse = [&](const QString& error, const QString& target) {
        drop(0);
        result.error = error;
        result.failedTarget = target;
        // failLocked sets failed and runs undo, so earlier files replaced by earlier groups go
        // back as well.
        failLocked();
        return result;
    };
    // The folders are the run's before anything of the group moves.
    for (const auto& [staged, target] : files)
        claimParentLocked(target);
    // An earlier file on disk or kept aside under any name withholds the whole group. A group made
    // only of fresh names still goes ahead in a failed run.
    if (record_.failed) {
        bool earlier = false;
        for (const auto& [staged, target] : files)
            earlier = earlier || earlierLocked(target);
        if (earlier) {
            drop(0);
            result.withheld = true;
            record_.keptEarlier = true;
            return result;
        }
    }
    // Roots are taken down only while nothing has begun and the run has not failed.
    if (!record_.begun && !record_.failed) {
        if (const std::optional<RootNotDown> notDown = takeDownRoots()) {
            // Files under a root that still stands would make a tree of two runs.
            result.rootNotDown = true;
            return refuse(notDown->text(), notDown->root);
        }
    }
    // Before a root goes up, what steps wrote in place over earlier files
    // is on disk; and so is every file of the group that replaces one.
    const bool rootGoesUp =
        std::any_of(files.begin(), files.end(), [&](const StagedTarget& f) { return roots_.find(f.second); });
    if (rootGoesUp) {
        if (const std::optional<FlushFailure> failure = flushInPlaceLocked())
            return refuse(failure->text(failure->file), failure->file);
    }
    // Each name with an earlier file pairs its staged file with that earlier file, so every
    // replacement reaches the disk, with the earlier file's permissions, before any rename.
    std::vector<Replacing> replacing;
    QStringList replaced; // the names they take
    for (const auto& [staged, target] : files) {
        if (const QString earlier = replacedBy(target); !earlier.isEmpty()) {
            replacing.push_back({staged, earlier});
            replaced << target;
        }
    }
    if (const std::optional<FlushFailure> failure = FlushReplacing(replacing)) {
        // failure->index counts into replacing, which lines up one to one with replaced, so it
        // names the target whose file could not reach the disk.
        const QString& target = replaced[qsizetype(failure->index)];
        return refuse(failure->text(target), target);
    }
    std::vector<size_t> added;
    for (size_t i = 0; i < files.size(); ++i) {
        if (std::optional<QString> error = placeOne(files[i].first, files[i].second, source, added)) {
            // placeOne already unlinked the failed file's staged copy, so only the files after it
            // remain to drop.
            drop(i + 1);
            // Half a group is no group: its own files go, and the earlier
            // ones under their names come back with the rest.
            takeBack(added);
            result.error = error;
            result.failedTarget = files[i].second;
            failLocked();
            return result;
        }
        ++result.placed;
    }
    // A failed run gets here only with a group where no name held an earlier file, so its files
    // are new and its source is noted for the message.
    if (record_.failed)
        record_.noteNewSource(source);
    return result;
}

// A one-file group, so the same withholding, root and flush rules apply.
Publication::Placed Publication::place(const QString& staged, const QString& target, const QString& source)
{
    return placeGroup({{staged, target}}, source);
}

std::optional<QString> Publication::remove(const QString& target)
{
    std::lock_guard lock(mutex_);
    claimParentLocked(target);
    // A failed run removes nothing; anything standing at the name counts as an earlier file kept.
    if (record_.failed) {
        record_.keptEarlier = record_.keptEarlier || KindOf(target) != 0;
        return std::nullopt;
    }
    if (!record_.begun) {
        if (const std::optional<RootNotDown> notDown = takeDownRoots()) {
            failLocked();
            return notDown->text();
        }
    }
    // For a name the run holds, the run's file is unlinked. With no earlier file aside the entry
    // is dropped; otherwise removed marks the name empty, and undo still puts the earlier file
    // back.
    if (const std::optional<size_t> known = record_.indexOf(target)) {
        RunRecord::Entry& e = *record_.entries()[*known];
        // ENOENT is not a failure, because the name is already empty.
        if (const int error = UnlinkFile(target); error != 0 && error != ENOENT)
            return Failure(target, QStringLiteral("the file could not be removed"), error);
        if (e.aside.isEmpty())
            record_.drop(*known);
        else
            e.removed = true;
        closing_.moved();
        return std::nullopt;
    }
    const mode_t kind = KindOf(target);
    if (kind == 0)
        return std::nullopt;
    if (S_ISDIR(kind))
        return Failure(target, QStringLiteral("the file could not be removed"), EISDIR);
    // The earlier file is renamed aside rather than unlinked, so fail or a stopped end can put it
    // back; finish(Done) unlinks the aside.
    const QString aside = PartPathBeside(target);
    if (const int error = RenameFile(target, aside))
        return Failure(target, QStringLiteral("the file could not be removed"), error);
    record_.add({target, aside, QString(), true});
    closing_.moved();
    return std::nullopt;
}

Publication::Cleared Publication::clearForWriting(const QStringList& targets, const QString& source)
{
    std::lock_guard lock(mutex_);
    for (const QString& target : targets)
        claimParentLocked(target);
    Cleared result;
    // The first target holding an earlier file withholds the whole step, and nothing is moved.
    if (record_.failed) {
        for (const QString& target : targets) {
            if (earlierLocked(target)) {
                record_.keptEarlier = true;
                result.withheld = true;
                return result;
            }
        }
    } else if (!record_.begun) {
        if (const std::optional<RootNotDown> notDown = takeDownRoots()) {
            failLocked();
            result.error = notDown->text();
            return result;
        }
    }
    // Marking the run begun here stops later calls from trying to take the roots down again.
    record_.begun = true;
    for (const QString& target : targets) {
        // A name the run already holds keeps its entry and any earlier file already aside.
        if (record_.find(target))
            continue;
        QString aside;
        // When IsFileKind rejects what stands there (for example, when nothing stands), the entry
        // gets an empty aside.
        if (IsFileKind(KindOf(target))) {
            aside = PartPathBeside(target);
            // Targets cleared before this one stay recorded, so failLocked puts their earlier
            // files back.
            if (const int error = RenameFile(target, aside)) {
                result.error = Failure(target, QStringLiteral("the earlier file could not be kept aside"), error);
                failLocked();
                return result;
            }
        }
        // inPlace=true leaves the entry for flushInPlaceLocked, which flushes it against its
        // earlier file before that file goes.
        record_.add({target, aside, source, false, true});
    }
    closing_.moved();
    return result;
}

bool Publication::claimAndTakeRootsDown(const QString& target)
{
    std::lock_guard lock(mutex_);
    claimParentLocked(target);
    if (record_.failed)
        return false;
    // Only whether a root stayed up counts here. This call does not fail the run; placing under a
    // hidden name later reports why.
    if (!record_.begun && takeDownRoots())
        return false;
    closing_.moved();
    return true;
}

// A name already held keeps its entry. A new name gets an entry with no aside, so a failed run
// leaves the file and a stopped run unlinks it.
void Publication::adoptNew(const QStringList& targets, const QString& source)
{
    std::lock_guard lock(mutex_);
    for (const QString& target : targets) {
        if (!record_.indexOf(target))
            record_.add({target, QString(), source, false});
    }
    if (!targets.isEmpty())
        closing_.moved();
    // In a failed run these files stand where nothing stood, so their source is noted.
    if (record_.failed && !targets.isEmpty())
        record_.noteNewSource(source);
}

} // namespace zr
