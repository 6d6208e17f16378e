// The run's folders, hidden files and roots, and what its record tells.
#include "Publication.h"

#include "platform/FileMoves.h"
#include "platform/FileSystem.h"
#include "shell/run/OutcomeText.h"

namespace zr {

// The text of the exception a busy folder throws, which knows only the folder.
QString FolderBusy::text() const
{
    return FolderBusyText(folder);
}

Publication::~Publication()
{
    // A Publication destroyed unfinished, for example by a FolderBusy thrown through it, is marked
    // failed if it was not already and then finished, so its record always ends closed.
    if (!record_.finished) {
        if (!record_.failed)
            fail();
        finish(End::Done);
    }
}

// --- Folders and hidden files

void Publication::claimLocked(const QString& folder)
{
    // Each folder is claimed and swept once per Publication; a repeat returns at once.
    if (claimed_.contains(folder))
        return;
    switch (claims_.claim(folder)) {
    case FolderClaims::Result::Held:
        break;
    case FolderClaims::Result::NoFolder:
        // Nothing there yet: whatever writes there fails on its own. A
        // folder that cannot be locked is swept all the same.
        if (!S_ISDIR(KindOf(folder)))
            return;
        break;
    case FolderClaims::Result::Busy:
        // Nothing of this run goes where another run is writing.
        failLocked();
        throw FolderBusy{folder};
    }
    claimed_.insert(folder);
    // What killed runs left here goes now, whichever run of this process
    // came first; a live run's files are never taken.
    ClearStaleParts(folder);
}

void Publication::claimParentLocked(const QString& path)
{
    // Claims the folder that will hold the path, not the path itself.
    claimLocked(ParentFolder(path));
}

void Publication::claimFolder(const QString& folder)
{
    // The mutex guards claimed_, the claims, the record and the roots; the Locked functions expect
    // it held.
    std::lock_guard lock(mutex_);
    claimLocked(folder);
}

QString Publication::stage(const QString& target, const QString& extension)
{
    std::lock_guard lock(mutex_);
    claimParentLocked(target);
    // The hidden path is recorded as staged before it is returned, so the record knows it before
    // anything is written there.
    const QString hidden = PartPathBeside(target, extension);
    record_.staged.insert(hidden);
    return hidden;
}

void Publication::stageAlso(const QString& hidden)
{
    std::lock_guard lock(mutex_);
    record_.staged.insert(hidden);
}

void Publication::stageAlso(const std::vector<QString>& hidden)
{
    std::lock_guard lock(mutex_);
    for (const QString& h : hidden)
        record_.staged.insert(h);
}

void Publication::discard(const QString& hidden)
{
    // The file is removed outside the lock, and the path leaves staged whatever the unlink did.
    UnlinkFile(hidden);
    std::lock_guard lock(mutex_);
    record_.staged.remove(hidden);
}

// --- Roots

std::optional<Publication::RootNotDown> Publication::addRoot(const QString& path)
{
    std::lock_guard lock(mutex_);
    // An empty path or a root already added returns nothing and changes nothing.
    if (path.isEmpty() || roots_.find(path))
        return std::nullopt;
    claimParentLocked(path);
    roots_.add(path);
    // A failed run writes no root over an earlier one, so none need go down.
    if (record_.begun && !record_.failed) {
        // Once the run has begun, a root added later is taken down at once; if it cannot be, the
        // run fails and the reason is returned.
        if (std::optional<RootNotDown> notDown = takeDownRoots()) {
            failLocked();
            return notDown;
        }
    }
    return std::nullopt;
}

std::optional<Publication::RootNotDown> Publication::takeDownRoots()
{
    if (std::optional<RootNotDown> notDown = roots_.takeDown(closing_)) {
        // Each root that stays up is recorded once as "<root>: <reason>", however often it is
        // tried.
        const QString told = notDown->root + QStringLiteral(": ") + notDown->reason;
        if (!record_.rootsNotDown.contains(told))
            record_.rootsNotDown << told;
        return notDown;
    }
    // begun is set only when every root came down, so a run that could not take one down never
    // begins.
    record_.begun = true;
    return std::nullopt;
}

// --- The record

std::optional<QString> Publication::heldAside(const QString& target) const
{
    // The record's entry is checked before the roots, and a root counts only once it is down; an
    // empty aside means nothing stood there.
    if (const RunRecord::Entry* e = record_.find(target))
        return e->aside;
    if (const RunRoots::Root* r = roots_.find(target); r && r->down)
        return r->aside;
    return std::nullopt;
}

bool Publication::earlierLocked(const QString& target) const
{
    // A folder in a file's place counts too: nothing of a failed run goes there.
    if (const std::optional<QString> aside = heldAside(target))
        return !aside->isEmpty();
    return KindOf(target) != 0;
}

QString Publication::replacedBy(const QString& target) const
{
    if (const std::optional<QString> aside = heldAside(target))
        return *aside;
    // Not held by the run: the target itself if it is a file, otherwise nothing.
    return IsFileKind(KindOf(target)) ? target : QString();
}

bool Publication::placedByRun(const QString& target) const
{
    std::lock_guard lock(mutex_);
    return record_.placedByRun(target);
}

bool Publication::earlierKeptAt(const QString& target) const
{
    std::lock_guard lock(mutex_);
    // The earlier file is kept only where the run placed nothing of its own and nothing was lost.
    return !record_.placedByRun(target) && !record_.lostAt(target);
}

// Each query below reads under the lock and returns a value, so callers may use it while other
// threads keep staging.
bool Publication::failed() const
{
    std::lock_guard lock(mutex_);
    return record_.failed;
}

bool Publication::begun() const
{
    std::lock_guard lock(mutex_);
    return record_.begun;
}

QStringList Publication::newSources() const
{
    std::lock_guard lock(mutex_);
    return record_.newSources;
}

bool Publication::keptEarlier() const
{
    std::lock_guard lock(mutex_);
    return record_.keptEarlier;
}

QStringList Publication::notRestored() const
{
    std::lock_guard lock(mutex_);
    return record_.lostLines();
}

size_t Publication::notRestoredCount() const
{
    std::lock_guard lock(mutex_);
    return record_.lost.size();
}

bool Publication::notPutBack(const QString& target) const
{
    std::lock_guard lock(mutex_);
    return record_.lostAt(target);
}

QStringList Publication::rootsNotDown() const
{
    std::lock_guard lock(mutex_);
    return record_.rootsNotDown;
}

bool Publication::earlierRootStands() const
{
    std::lock_guard lock(mutex_);
    return roots_.earlierStands();
}

// The texts are composed under the lock, so the record and the roots are read as one state.
QString Publication::earlierResultText() const
{
    std::lock_guard lock(mutex_);
    return EarlierResultText(record_, roots_);
}

QString Publication::noKmlWrittenText(bool earlierFiles, bool ofOneFolder) const
{
    std::lock_guard lock(mutex_);
    return NoKmlWrittenText(record_, roots_, earlierFiles, ofOneFolder);
}

QString Publication::rootText(const QString& root) const
{
    std::lock_guard lock(mutex_);
    return RootText(record_, roots_, root);
}

QString Publication::folderBusyText(const QString& folder) const
{
    std::lock_guard lock(mutex_);
    return FolderBusyText(record_, roots_, folder);
}

QString Publication::earlierLostText() const
{
    std::lock_guard lock(mutex_);
    return LostText(record_);
}

QString Publication::endText(size_t notRestoredBefore) const
{
    std::lock_guard lock(mutex_);
    return EndText(record_, notRestoredBefore);
}

} // namespace zr
