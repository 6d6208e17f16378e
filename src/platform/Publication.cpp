// Renames into place, each earlier file kept under a hidden name beside its
// own (a hard link where the file system has them) until the run ends.
#include "Publication.h"

#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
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
    // Success is a zero return; on failure ::rename leaves errno set, and callers read errno
    // straight after this call, before any other system call can change it.
    return ::rename(Native(from).constData(), Native(to).constData()) == 0;
}

// The result is ignored: this serves clean-up, where a name that is already gone is no loss.
void Unlink(const QString& path)
{
    ::unlink(Native(path).constData());
}

// 0 when nothing is there, else the st_mode of what is (a link itself, not
// what it points at).
mode_t KindOf(const QString& path)
{
    struct stat st;
    // lstat reports a symbolic link as itself. Any failure, not only a missing name, reads as 0,
    // "nothing there".
    if (::lstat(Native(path).constData(), &st) != 0)
        return 0;
    return st.st_mode;
}

QString Failure(const QString& path, const QString& what, int error)
{
    // Gives "<path>: <what>: <reason>", for example "/out/a.kml: the file could not take its
    // place: " followed by the system's text for the error.
    return QStringLiteral("%1: %2: %3").arg(path, what, SystemReason(error));
}

QString ParentOf(const QString& path)
{
    // Examples: "a/b/c.kml" gives "a/b", "c.kml" gives ".", and "/c.kml" gives "/".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
}

std::function<void(const QString&)>& BeforePlacingHook()
{
    // One function-local static serves every Publication in the process. It is empty until set, so
    // the callers' checks skip it.
    static std::function<void(const QString&)> hook;
    return hook;
}

std::function<void(const QStringList&)>& OnFlushHook()
{
    // Process-wide like the placing hook. It sees the staged paths about to be flushed, before any
    // sync runs.
    static std::function<void(const QStringList&)> hook;
    return hook;
}

// Files about to replace earlier ones reach the disk first, so a power cut
// leaves the earlier file or the whole new one, and they take the earlier
// files' permissions. One flush of the file system serves a large group.
void PrepareReplacing(const std::vector<Publication::StagedTarget>& files, const std::vector<mode_t>& kinds)
{
    // These are pointers into files, which outlives this function.
    std::vector<const QString*> flush;
    for (size_t i = 0; i < files.size(); ++i) {
        // A kind of 0 means nothing stands there, or placeGroup found a name this run placed
        // already. Either way no earlier file is replaced, so there is nothing to match or flush.
        // Directories are left for placeOne to refuse.
        if (kinds[i] == 0 || S_ISDIR(kinds[i]))
            continue;
        const QByteArray staged = Native(files[i].first);
        struct stat earlier {}, mine {};
        // stat follows links, so the target's regular file gives its bits. When its permission
        // bits (07777, set-id and sticky included) differ from the staged file's, the staged file
        // takes them; a chmod failure is not checked.
        if (::stat(Native(files[i].second).constData(), &earlier) == 0 && S_ISREG(earlier.st_mode)
            && ::stat(staged.constData(), &mine) == 0 && (mine.st_mode & 07777) != (earlier.st_mode & 07777))
            ::chmod(staged.constData(), earlier.st_mode & 07777);
        flush.push_back(&files[i].first);
    }
    if (flush.empty())
        return;
    if (OnFlushHook()) {
        QStringList flushed;
        for (const QString* path : flush)
            flushed << *path;
        OnFlushHook()(flushed);
    }
    // With more than four files, one syncfs on the first file that opens flushes its whole file
    // system and the loop breaks. Five files give one syncfs; three files give three fsync calls.
    const bool whole = flush.size() > 4;
    for (const QString* path : flush) {
        const int fd = ::open(Native(*path).constData(), O_RDONLY | O_CLOEXEC);
        // A file that cannot be opened is skipped. In the whole case the next file is tried
        // instead.
        if (fd < 0)
            continue;
        if (whole)
            ::syncfs(fd);
        else
            ::fsync(fd);
        ::close(fd);
        if (whole)
            break;
    }
}

} // namespace

QString FolderBusy::text() const
{
    return QStringLiteral("The folder '%1' is being written by another run of the program, so this run put nothing "
                          "in place: wait for that run to end, then run this one again.")
        .arg(folder);
}

void Publication::SetBeforePlacing(std::function<void(const QString& target)> hook)
{
    // Replaces the process-wide hook; an empty function turns it off.
    BeforePlacingHook() = std::move(hook);
}

void Publication::SetOnFlush(std::function<void(const QStringList& staged)> hook)
{
    // The same as SetBeforePlacing, for the flush hook.
    OnFlushHook() = std::move(hook);
}

Publication::~Publication()
{
    // A run that never finished is failed first, which puts back what it set aside. finish(Done)
    // then keeps a failed run as it is, sweeps its staged files and lets go of its folders. What
    // could not be put back is dropped here unseen.
    if (!finished_) {
        if (!failed_)
            fail();
        finish(End::Done);
    }
}

// --- Closing

void Publication::setCloseSource(std::function<bool()> closeRequested)
{
    closeSource_ = std::move(closeRequested);
}

bool Publication::closeRequested() const
{
    // With no close source set, closing is never requested.
    return closeSource_ && closeSource_();
}

Publication::Tree::Tree(Publication& run) : run_(run)
{
    // trees_ is a stack of progress_ values, one per live Tree. Trees must end in the reverse
    // order of their start, which scoped objects give.
    run_.trees_.push_back(run_.progress_.load(std::memory_order_relaxed));
}

Publication::Tree::~Tree()
{
    run_.trees_.pop_back();
}

// Example: the outermost tree recorded 3, and one advance() makes progress_ 4, so this is true
// from then on. With no tree open it is false.
bool Publication::finishing() const
{
    // The outermost tree began first: an inner one that has begun means it has too.
    return !trees_.empty() && progress_.load(std::memory_order_relaxed) > trees_.front();
}

bool Publication::stopNow() const
{
    // Once anything has moved since the outermost tree began, a close request no longer stops the
    // run halfway through a tree.
    return closeRequested() && !finishing();
}

// --- Folders and hidden files

void Publication::claimLocked(const QString& folder)
{
    // claimed_ holds this run's folders, so each folder is asked of claims_ at most once per run.
    // Callers hold mutex_.
    if (claimed_.contains(folder))
        return;
    switch (claims_.claim(folder)) {
    case FolderClaims::Result::Held:
        claimed_.insert(folder);
        // What killed runs left here goes now, whichever run of this
        // process came first; a live run's files are never taken.
        ClearStaleParts(folder);
        return;
    case FolderClaims::Result::NoFolder:
        // Nothing there yet: whatever writes there fails on its own.
        return;
    case FolderClaims::Result::Busy:
        break;
    }
    // Nothing of this run goes where another run is writing.
    failLocked();
    // The run is failed before the throw, so whatever it already set aside is back when FolderBusy
    // unwinds the caller.
    throw FolderBusy{folder};
}

void Publication::claimParentLocked(const QString& path)
{
    // A file's folder is claimed rather than the file, so two runs never write side by side in one
    // folder.
    claimLocked(ParentOf(path));
}

void Publication::claimFolder(const QString& folder)
{
    std::lock_guard lock(mutex_);
    // This is the locked entry point for a caller that writes a folder itself before staging
    // anything in it.
    claimLocked(folder);
}

QString Publication::stage(const QString& target, const QString& extension)
{
    std::lock_guard lock(mutex_);
    // The claim comes first: a FolderBusy throw leaves no hidden name recorded.
    claimParentLocked(target);
    const QString hidden = PartPathBeside(target, extension);
    // A hidden name recorded here is unlinked by finish if it never takes its place.
    staged_.insert(hidden);
    return hidden;
}

void Publication::stageAlso(const QString& hidden)
{
    std::lock_guard lock(mutex_);
    // This is for hidden files the caller named itself. It claims no folder, so only the sweep in
    // finish relies on it.
    staged_.insert(hidden);
}

void Publication::stageAlso(const std::vector<QString>& hidden)
{
    std::lock_guard lock(mutex_);
    for (const QString& h : hidden)
        staged_.insert(h);
}

void Publication::discard(const QString& hidden)
{
    // The unlink runs outside the lock; only the record needs mutex_.
    Unlink(hidden);
    std::lock_guard lock(mutex_);
    staged_.remove(hidden);
}

// --- Roots

QString Publication::RootNotDown::text() const
{
    // Gives "<root>: the root KML file could not be set aside: <reason>".
    return QStringLiteral("%1: the root KML file could not be set aside: %2").arg(root, reason);
}

std::optional<Publication::RootNotDown> Publication::addRoot(const QString& path)
{
    std::lock_guard lock(mutex_);
    // An empty path or one already named is ignored, so naming a root twice is harmless.
    if (path.isEmpty())
        return std::nullopt;
    for (const Root& r : roots_) {
        if (r.path == path)
            return std::nullopt;
    }
    claimParentLocked(path);
    const mode_t kind = KindOf(path);
    // The last field notes whether a file, not a folder, stood there when the root was named;
    // earlierRootStands reads it.
    roots_.push_back({path, QString(), false, kind != 0 && !S_ISDIR(kind)});
    // A failed run writes no root over an earlier one, so none need go down.
    if (begun_ && !failed_) {
        // Roots are already down for a begun run, so a root named later goes down at once. If it
        // cannot, the whole run fails here.
        if (std::optional<RootNotDown> notDown = takeDownRoots()) {
            failLocked();
            return notDown;
        }
    }
    return std::nullopt;
}

std::optional<Publication::RootNotDown> Publication::takeDownRoots()
{
    // Each root is visited in order. One with nothing there, or a folder there, is marked down
    // with no aside name.
    for (Root& r : roots_) {
        if (r.down)
            continue;
        const mode_t kind = KindOf(r.path);
        if (kind != 0 && !S_ISDIR(kind)) {
            const QString aside = PartPathBeside(r.path);
            // ENOENT means the root went away before the rename, so it counts as down.
            if (!Rename(r.path, aside) && errno != ENOENT) {
                // errno is read at once, before building the strings.
                const QString reason = SystemReason(errno);
                const QString told = r.path + QStringLiteral(": ") + reason;
                // The same root failing on several calls is recorded once.
                if (!rootsNotDown_.contains(told))
                    rootsNotDown_ << told;
                // The rest of the roots are left up and begun_ stays false, so a later call tries
                // again. Roots already down stay down until undo.
                return RootNotDown{r.path, reason};
            }
            r.aside = aside;
        }
        r.down = true;
        // Each root that goes down counts as progress, so a tree that began is seen as finishing.
        advance();
    }
    // begun_ is set only when every root is down.
    begun_ = true;
    return std::nullopt;
}

// --- Placing

std::optional<QString> Publication::placeOne(const QString& staged, const QString& target, const QString& source,
                                             std::vector<size_t>& added)
{
    // The hook runs before every file, including one that goes over a file this run placed.
    if (BeforePlacingHook())
        BeforePlacingHook()(target);
    const auto known = byTarget_.constFind(target);
    // The entry already records what stood before the run, so the new file only renames over the
    // run's own. Nothing is set aside again.
    if (known != byTarget_.constEnd() && entries_[*known]) {
        // Placed by this run already: what was there before it is kept aside.
        if (!Rename(staged, target)) {
            const int error = errno;
            Unlink(staged);
            staged_.remove(staged);
            return Failure(target, QStringLiteral("the file could not take its place"), error);
        }
        staged_.remove(staged);
        // The name holds a file again after an earlier remove by this run.
        entries_[*known]->removed = false;
        advance();
        return std::nullopt;
    }
    const mode_t kind = KindOf(target);
    // A folder under the name is refused with EISDIR and left untouched.
    if (S_ISDIR(kind)) {
        Unlink(staged);
        staged_.remove(staged);
        return Failure(target, QStringLiteral("the file could not take its place"), EISDIR);
    }
    QString aside;
    bool moved = false;
    if (kind != 0) {
        aside = PartPathBeside(target);
        // A hard link keeps the earlier file under the hidden name while the target still holds
        // it. The rename below then swaps the target in one step, and the name is never empty.
        if (::link(Native(target).constData(), Native(aside).constData()) != 0) {
            // Without hard links the earlier file moves aside instead.
            if (!Rename(target, aside)) {
                const int error = errno;
                Unlink(staged);
                staged_.remove(staged);
                return Failure(target, QStringLiteral("the earlier file could not be kept aside"), error);
            }
            // moved records that the earlier file left its name, so a failed rename must bring it
            // back rather than drop the link.
            moved = true;
        }
    }
    if (!Rename(staged, target)) {
        const int error = errno;
        // When linked, the target still holds the earlier file and only the extra link goes. When
        // moved, the earlier file is renamed back.
        if (!aside.isEmpty()) {
            if (moved)
                Rename(aside, target);
            else
                Unlink(aside);
        }
        Unlink(staged);
        staged_.remove(staged);
        return Failure(target, QStringLiteral("the file could not take its place"), error);
    }
    staged_.remove(staged);
    // An empty aside marks a name where nothing stood; undo leaves such a file standing.
    entries_.push_back(Entry{target, aside, source, false});
    byTarget_.insert(target, entries_.size() - 1);
    // Its index goes to the group's list so takeBack can undo just this group. Files that renamed
    // over the run's own are not listed.
    added.push_back(entries_.size() - 1);
    advance();
    return std::nullopt;
}

Publication::Placed Publication::placeGroup(const std::vector<StagedTarget>& files, const QString& source)
{
    std::lock_guard lock(mutex_);
    Placed result;
    if (files.empty())
        return result;
    // Unlinks and forgets the staged files from index "from" on: those the loop has not reached.
    const auto drop = [&](size_t from) {
        for (size_t j = from; j < files.size(); ++j) {
            Unlink(files[j].first);
            staged_.remove(files[j].first);
        }
    };
    // The folders are the run's before anything of the group moves.
    for (const auto& [staged, target] : files)
        claimParentLocked(target);
    // Only a failed run checks: one earlier name withholds the whole group. A group of new names
    // only is still placed, as the new files a failed run may leave.
    if (failed_) {
        bool earlier = false;
        for (const auto& [staged, target] : files)
            earlier = earlier || earlierLocked(target);
        if (earlier) {
            drop(0);
            result.withheld = true;
            keptEarlier_ = true;
            return result;
        }
    }
    // The first group of a healthy run takes the roots down. A failed run never takes them down.
    if (!begun_ && !failed_) {
        if (const std::optional<RootNotDown> notDown = takeDownRoots()) {
            // Files under a root that still stands would make a tree of two runs.
            drop(0);
            result.error = notDown->text();
            result.failedTarget = notDown->root;
            result.rootNotDown = true;
            failLocked();
            return result;
        }
    }
    std::vector<mode_t> kinds;
    kinds.reserve(files.size());
    for (const auto& [staged, target] : files) {
        const auto known = byTarget_.constFind(target);
        // A name this run placed already keeps its earlier file aside.
        kinds.push_back(known != byTarget_.constEnd() && entries_[*known] ? 0 : KindOf(target));
    }
    PrepareReplacing(files, kinds);
    std::vector<size_t> added;
    for (size_t i = 0; i < files.size(); ++i) {
        if (std::optional<QString> error = placeOne(files[i].first, files[i].second, source, added)) {
            // placeOne has already removed file i's staged copy. Example: with three files and the
            // second failing, the third is dropped, the first is taken back, then failLocked
            // undoes the rest of the run.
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
    // Files placed by a failed run stand where nothing was, so their source is named in its
    // message.
    if (failed_ && !source.isEmpty() && !newSources_.contains(source))
        newSources_ << source;
    return result;
}

Publication::Placed Publication::place(const QString& staged, const QString& target, const QString& source)
{
    // A single file is a group of one, with the same rules.
    return placeGroup({{staged, target}}, source);
}

std::optional<QString> Publication::putBack(const QString& aside, const QString& target, const QString& what)
{
    // On success there is nothing to report.
    if (Rename(aside, target))
        return std::nullopt;
    // errno is read before KindOf's lstat can change it.
    const QString reason = SystemReason(errno);
    // Under a name the user sees, which no run sweeps away.
    for (int n = 1; n < 100; ++n) {
        // Example: for "a.kml" with "a.kml.earlier" taken, the next name tried is
        // "a.kml.earlier2"; names run up to ".earlier99".
        const QString kept = target + QStringLiteral(".earlier") + (n > 1 ? QString::number(n) : QString());
        if (KindOf(kept) != 0)
            continue;
        if (Rename(aside, kept))
            return QStringLiteral("%1: %2 could not be put back (%3); it is kept as %4").arg(target, what, reason, kept);
        // The first free name whose rename fails ends the search; the file then stays under its
        // hidden name.
        break;
    }
    return QStringLiteral("%1: %2 could not be put back (%3); it is under the hidden name %4, which the next run that "
                          "writes in its folder removes")
        .arg(target, what, reason, aside);
}

void Publication::takeBack(const std::vector<size_t>& added)
{
    // Reverse order of placing. A new file is unlinked, and an earlier one returns to its name.
    for (auto it = added.rbegin(); it != added.rend(); ++it) {
        const Entry& e = *entries_[*it];
        if (e.aside.isEmpty())
            Unlink(e.target);
        else if (const auto lost = putBack(e.aside, e.target, QStringLiteral("the earlier file")))
            notRestored_ << *lost;
        // Each entry is dropped whether or not its earlier file came back; a lost one is noted in
        // notRestored_.
        dropEntry(*it);
    }
}

std::optional<QString> Publication::remove(const QString& target)
{
    std::lock_guard lock(mutex_);
    claimParentLocked(target);
    if (failed_) {
        // Nothing is removed in a failed run, but an earlier file standing there counts as kept.
        keptEarlier_ = keptEarlier_ || KindOf(target) != 0;
        return std::nullopt;
    }
    if (!begun_) {
        if (const std::optional<RootNotDown> notDown = takeDownRoots()) {
            failLocked();
            return notDown->text();
        }
    }
    const auto known = byTarget_.constFind(target);
    if (known != byTarget_.constEnd() && entries_[*known]) {
        Entry& e = *entries_[*known];
        // ENOENT is accepted: the file is already gone.
        if (::unlink(Native(target).constData()) != 0 && errno != ENOENT)
            return Failure(target, QStringLiteral("the file could not be removed"), errno);
        // With no earlier file the name was empty before the run, so forgetting the entry restores
        // it. Otherwise removed keeps undo putting the earlier file back, and keeps Stopped from
        // unlinking the name.
        if (e.aside.isEmpty())
            dropEntry(*known);
        else
            e.removed = true;
        advance();
        return std::nullopt;
    }
    const mode_t kind = KindOf(target);
    // Nothing there means nothing to remove: success.
    if (kind == 0)
        return std::nullopt;
    if (S_ISDIR(kind))
        return Failure(target, QStringLiteral("the file could not be removed"), EISDIR);
    const QString aside = PartPathBeside(target);
    if (!Rename(target, aside))
        return Failure(target, QStringLiteral("the file could not be removed"), errno);
    // An earlier file set aside by remove has no source: it is nobody's new file.
    entries_.push_back(Entry{target, aside, QString(), true});
    byTarget_.insert(target, entries_.size() - 1);
    advance();
    return std::nullopt;
}

Publication::Cleared Publication::clearForWriting(const QStringList& targets, const QString& source)
{
    std::lock_guard lock(mutex_);
    for (const QString& target : targets)
        claimParentLocked(target);
    Cleared result;
    if (failed_) {
        for (const QString& target : targets) {
            // The first name holding an earlier file withholds the whole call, and nothing is
            // moved.
            if (earlierLocked(target)) {
                keptEarlier_ = true;
                result.withheld = true;
                return result;
            }
        }
    } else if (!begun_) {
        if (const std::optional<RootNotDown> notDown = takeDownRoots()) {
            failLocked();
            result.error = notDown->text();
            return result;
        }
    }
    // A failed run reaches here too, with names holding no earlier file; it still counts as begun.
    begun_ = true;
    for (const QString& target : targets) {
        const auto known = byTarget_.constFind(target);
        // A name already recorded keeps its first aside, or none.
        if (known != byTarget_.constEnd() && entries_[*known])
            continue;
        const mode_t kind = KindOf(target);
        QString aside;
        if (kind != 0 && !S_ISDIR(kind)) {
            aside = PartPathBeside(target);
            if (!Rename(target, aside)) {
                result.error = Failure(target, QStringLiteral("the earlier file could not be kept aside"), errno);
                // Names already moved in this call are in entries_, so failLocked puts them back.
                failLocked();
                return result;
            }
        }
        entries_.push_back(Entry{target, aside, source, false});
        byTarget_.insert(target, entries_.size() - 1);
    }
    // One advance serves the whole call.
    advance();
    if (failed_ && !source.isEmpty() && !newSources_.contains(source))
        newSources_ << source;
    return result;
}

bool Publication::mayWriteInPlace(const QString& target)
{
    std::lock_guard lock(mutex_);
    claimParentLocked(target);
    if (failed_)
        return false;
    // A root that cannot go down leaves the run unfailed. The step then stages its files, and
    // placeGroup tries the roots again and fails the run with the reason.
    if (!begun_ && takeDownRoots())
        return false;
    advance();
    return true;
}

void Publication::adoptNew(const QStringList& targets, const QString& source)
{
    std::lock_guard lock(mutex_);
    for (const QString& target : targets) {
        // Names already recorded are skipped. The new ones have no aside, so undo leaves them and
        // Stopped unlinks them.
        if (byTarget_.contains(target))
            continue;
        entries_.push_back(Entry{target, QString(), source, false});
        byTarget_.insert(target, entries_.size() - 1);
    }
    if (!targets.isEmpty())
        advance();
    if (failed_ && !source.isEmpty() && !targets.isEmpty() && !newSources_.contains(source))
        newSources_ << source;
}

// --- Ending

QStringList Publication::fail()
{
    std::lock_guard lock(mutex_);
    // Only what this call could not put back is returned; earlier losses stay in notRestored_.
    const qsizetype before = notRestored_.size();
    failLocked();
    return notRestored_.mid(before);
}

void Publication::failLocked()
{
    // The flag is set first, so every later call treats the run as failed even while undo is still
    // working.
    failed_ = true;
    undo();
}

void Publication::dropEntry(size_t index)
{
    byTarget_.remove(entries_[index]->target);
    // The slot is emptied rather than erased, so indices held in byTarget_ and in a group's added
    // list stay valid.
    entries_[index].reset();
}

void Publication::undo()
{
    // Newest first, so with several entries for one name, the first earlier file is the last one
    // put back.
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
        if (const auto lost = putBack(e.aside, e.target, QStringLiteral("the earlier file")))
            notRestored_ << *lost;
        // keptEarlier_ is set even when the put-back failed.
        keptEarlier_ = true;
        dropEntry(i);
    }
    for (Root& r : roots_) {
        if (r.down && !r.aside.isEmpty()) {
            if (const auto lost = putBack(r.aside, r.path, QStringLiteral("the root KML file"))) {
                notRestored_ << *lost;
            } else if (const auto known = byTarget_.constFind(r.path); known != byTarget_.constEnd()) {
                // The earlier root is back over the run's: that is no new file of the run.
                dropEntry(*known);
            }
        }
        // Every root ends marked up with no aside, including one whose put-back failed; that one's
        // place is in notRestored_.
        r.down = false;
        r.aside.clear();
    }
}

QStringList Publication::finish(End end)
{
    std::lock_guard lock(mutex_);
    // A second call does nothing and returns an empty list.
    if (finished_)
        return {};
    const qsizetype before = notRestored_.size();
    finished_ = true;
    if (end == End::Stopped || failed_) {
        // Stopped marks even a healthy run as failed, so the undo below and later questions treat
        // it so.
        failed_ = true;
        undo();
        if (end == End::Stopped) {
            for (auto& e : entries_) {
                // Removed entries are skipped: their name was already emptied, or holds an earlier
                // file put back.
                if (e && !e->removed)
                    Unlink(e->target);
            }
            entries_.clear();
            byTarget_.clear();
            newSources_.clear();
        }
    } else {
        // A done run keeps its files. The earlier ones set aside go, including those a remove set
        // aside.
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
            else if (const auto lost = putBack(r.aside, r.path, QStringLiteral("the root KML file")))
                notRestored_ << *lost;
            r.down = false;
        }
    }
    // Whatever of the run never took its place goes with it.
    for (const QString& hidden : std::as_const(staged_))
        Unlink(hidden);
    // The sweep and the release of claims run for every end, done or stopped.
    staged_.clear();
    claims_.releaseAll();
    claimed_.clear();
    return notRestored_.mid(before);
}

// --- The record

bool Publication::earlierLocked(const QString& target) const
{
    // The record comes first: an entry's aside tells whether something stood before the run. A
    // root that is down tells by its own aside.
    const auto known = byTarget_.constFind(target);
    if (known != byTarget_.constEnd() && entries_[*known])
        return !entries_[*known]->aside.isEmpty();
    for (const Root& r : roots_) {
        if (r.path == target && r.down)
            return !r.aside.isEmpty();
    }
    // A name this run has not touched holds an earlier file when anything stands there now.
    return KindOf(target) != 0;
}

bool Publication::placedByRunLocked(const QString& target) const
{
    const auto known = byTarget_.constFind(target);
    // A name emptied by remove is not counted as placed.
    return known != byTarget_.constEnd() && entries_[*known] && !entries_[*known]->removed;
}

bool Publication::earlier(const QString& target) const
{
    std::lock_guard lock(mutex_);
    // These public reads take mutex_ and return a copy, so callers see one moment of the record.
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

QStringList Publication::rootsNotDown() const
{
    std::lock_guard lock(mutex_);
    return rootsNotDown_;
}

bool Publication::earlierRootStands() const
{
    std::lock_guard lock(mutex_);
    for (const Root& r : roots_) {
        // A root that stood when it was named, and stands now, was either put back or never taken
        // down.
        if (r.earlier && KindOf(r.path) != 0)
            return true;
    }
    return false;
}

bool Publication::anyRootStands() const
{
    std::lock_guard lock(mutex_);
    for (const Root& r : roots_) {
        // Anything under a root's name counts here, a folder too.
        if (KindOf(r.path) != 0)
            return true;
    }
    return false;
}

namespace {

QString NotRestoredText(const QStringList& lost)
{
    // It is called only with a non-empty list, and names the count and the first message only.
    return QStringLiteral("%1 of its files could not be put back (%2).").arg(lost.size()).arg(lost.front());
}

} // namespace

// A root that could not go down is told by the step it stopped, once; here
// it is one more earlier file the run did not replace.
QString Publication::earlierResultText() const
{
    const QStringList lost = notRestored();
    // A root that could not go down also means earlier files were left unreplaced.
    const bool kept = keptEarlier() || !rootsNotDown().isEmpty();
    QString text;
    // Losses outweigh everything else; the other texts apply only when every earlier file came
    // back. Each text starts with a space so it can follow a sentence.
    if (!lost.isEmpty())
        text = QStringLiteral(" The earlier result could not be kept whole: ") + NotRestoredText(lost);
    else if (kept && anyRootStands())
        text = QStringLiteral(" No file of the earlier result was replaced: it was kept as it was.");
    else if (kept)
        text = QStringLiteral(" No file of the earlier result was replaced, but no root KML file stands over it, so no "
                              "KML file shows it.");
    // Beside a kept result, what is new is told by the images it came from.
    if (kept) {
        QStringList names;
        for (const QString& source : newSources()) {
            // Sources are named by file name, and duplicates drop out: "/a/x.tif" and "/b/x.tif"
            // give "x.tif" once.
            const QString name = QFileInfo(source).fileName();
            if (!names.contains(name))
                names << name;
        }
        if (!names.isEmpty())
            text += QStringLiteral(" What this run made of %1 stands where nothing stood before.")
                        .arg(names.join(QStringLiteral(", ")));
    }
    return text;
}

QString Publication::noKmlWrittenText(bool earlierFiles) const
{
    const QStringList lost = notRestored();
    if (!lost.isEmpty())
        return QStringLiteral(" No KML file was written, and the earlier result could not be kept whole: ")
            + NotRestoredText(lost);
    bool named = false;
    {
        // The lock is taken only for roots_; notRestored, keptEarlier and rootsNotDown take it
        // themselves, so it is not held around them.
        std::lock_guard lock(mutex_);
        named = !roots_.empty();
    }
    // Nothing earlier was in the way: a bare statement is enough.
    if (!earlierFiles && !keptEarlier() && rootsNotDown().isEmpty())
        return QStringLiteral(" No KML file was written.");
    // A run that names no root cannot tell whether one stands.
    if (!named || earlierRootStands())
        return QStringLiteral(" No KML file was written: the earlier result was kept, and its KML files still show "
                              "the tiles of the earlier run.");
    return QStringLiteral(" No KML file was written, and no root KML file stands over the files an earlier run "
                          "left: they were kept as they were, but no KML file shows them.");
}

} // namespace zr
