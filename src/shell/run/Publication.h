#pragma once
// The outcome of one run, owned in one place: the files it puts in place,
// taken as one change; whether it has failed; whether a close stops it or
// lets it finish the tree under way; and what became of the earlier result,
// for every message that tells it.
//
// Every earlier file a file of the run replaces or removes is kept aside
// under a hidden name until the run ends: a run that fails anywhere puts
// every one of them back, and from then on replaces no earlier file, so the
// user's earlier result keeps its bytes. What a failed run made where
// nothing was before may stay. The roots of its trees are down while its
// files take their places (RunRoots).
//
// The folders the run names are held against every other run of the
// program (FolderClaims): one that another run holds ends this one with
// FolderBusy before anything of it takes its place there. What killed runs
// left in a folder goes when the run first holds it.
#include "platform/FolderClaims.h"
#include "platform/ReplacingFlush.h"
#include "shell/run/RunClosing.h"
#include "shell/run/RunRecord.h"
#include "shell/run/RunRoots.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace zr {

// Thrown by the calls that name a folder another run of the program holds:
// this run has failed, and puts nothing in place.
struct FolderBusy {
    QString folder;
    // "The folder '…' is being written by another run of the program ..."
    QString text() const;
};

class Publication {
public:
    Publication() = default;
    // A run that never said how it ended failed; what it staged goes.
    ~Publication();
    Publication(const Publication&) = delete;
    Publication& operator=(const Publication&) = delete;

    // --- Closing. Asked on the run's own thread only.

    void setCloseSource(std::function<bool()> closeRequested) { closing_.setCloseSource(std::move(closeRequested)); }
    bool closeRequested() const { return closing_.closeRequested(); }
    // A tree of the run under way, from its first cut to its root KML: once
    // a file of the run takes its place (or a root goes down for one) while
    // it lasts, a close lets the run finish instead of stopping it.
    class Tree {
    public:
        explicit Tree(Publication& run) : run_(run) { run_.closing_.treeOpens(); }
        ~Tree() { run_.closing_.treeCloses(); }
        Tree(const Tree&) = delete;
        Tree& operator=(const Tree&) = delete;

    private:
        Publication& run_;
    };
    bool finishing() const { return closing_.finishing(); }
    // A close ends the run now: every road and engine asks at its safe points.
    bool stopNow() const { return closing_.stopNow(); }

    // --- Files.

    using RootNotDown = zr::RootNotDown;
    // A root KML file of a tree of the run ("" is nobody's): taken down when
    // the first file takes its place, at once when one already has. When it
    // cannot be taken down then, the run has failed.
    std::optional<RootNotDown> addRoot(const QString& path);

    // A new hidden name beside target for a file of the run (extension,
    // when given, ends it). It is the run's until it takes its place: if it
    // never does, it goes when the run ends, whatever ended it.
    QString stage(const QString& target, const QString& extension = QString());
    // A hidden file made beside one the run staged (the decoder's world
    // file beside its slice), or by a cut's own writers: the run's the same way.
    void stageAlso(const QString& hidden);
    void stageAlso(const std::vector<QString>& hidden);
    // A hidden file that will not take its place goes now.
    void discard(const QString& hidden);
    // Holds folder for the run (see FolderBusy).
    void claimFolder(const QString& folder);

    struct Placed {
        int placed = 0;
        bool withheld = false;        // the run had failed: nothing replaced an earlier file
        std::optional<QString> error; // "<target>: <reason>"; the group was taken back whole
        QString failedTarget;         // the file that could not take its place, or the root that could not go down
        bool rootNotDown = false;     // that root: no file of any group took its place
        // The error without its "<failedTarget>: ".
        QString why() const;
    };
    using StagedTarget = std::pair<QString, QString>; // hidden file, its own name

    // One group of files (one source's, or one step's) takes its places. In a
    // run that has failed, a group any of whose names holds an earlier file
    // is withheld whole: its hidden files go and nothing of it is placed.
    // When a file cannot take its place, the group's own are taken back and
    // the run fails. source names whose files they are, for the message of a
    // failed run. A file that replaces an earlier one is on disk before it
    // takes its place, with the earlier file's permissions.
    Placed placeGroup(const std::vector<StagedTarget>& files, const QString& source = QString());
    Placed place(const QString& staged, const QString& target, const QString& source = QString());

    // An earlier file the run removes. A failed run removes nothing.
    std::optional<QString> remove(const QString& target);

    // Names a step then writes in place itself (a convert): an earlier file
    // under each is moved aside now, and comes back if the run fails. In a
    // run that has failed nothing is moved: with an earlier file under any
    // name the step is withheld, and must not run.
    struct Cleared {
        bool withheld = false;
        std::optional<QString> error;
    };
    Cleared clearForWriting(const QStringList& targets, const QString& source = QString());

    // Claims target's folder and takes the roots down, so that a step may
    // write target straight under its own name where nothing stands
    // (cheaper than a hidden name and a rename). False in a failed run, or
    // when a root cannot go down: the step then writes under a hidden name,
    // and placing says why.
    bool claimAndTakeRootsDown(const QString& target);
    // Files a step wrote so, once all are written: new files of the run.
    void adoptNew(const QStringList& targets, const QString& source = QString());
    // Steps that wrote in place over earlier files (cleared for writing)
    // are done: their files take the earlier files' permissions and reach
    // the disk, one flush of each file system for all. When they cannot,
    // the run fails, and this says why. A root that goes up has this done
    // first.
    std::optional<FlushFailure> flushWrittenInPlace();

    // A step of the run failed: every earlier file it replaced or removed,
    // and every root, goes back now, and nothing later replaces one. What
    // could not be put back (also kept for notRestored).
    QStringList fail();

    enum class End {
        Done,    // a run that did not fail lets go of the earlier files; a failed one keeps things as they are
        Stopped, // everything as before the run: earlier files back, the run's new files gone
    };
    // What could not be put back now. Every hidden file of the run goes,
    // and the folders are let go.
    QStringList finish(End end);

    // --- The record.

    bool failed() const;
    // A file of the run has taken its place (or a root has gone down for one).
    bool begun() const;
    // Whether the run put a file under this name.
    bool placedByRun(const QString& target) const;
    // Whether what stands under a name is as an earlier run left it: the run
    // put no file there, nor failed to put the earlier one back.
    bool earlierKeptAt(const QString& target) const;
    // The sources whose files a failed run put where nothing was before.
    QStringList newSources() const;
    // Whether the run kept an earlier file from being replaced or removed:
    // withheld one, or put one back.
    bool keptEarlier() const;
    // Every earlier file that could not be put back, "<path>: <what became of it>".
    QStringList notRestored() const;
    size_t notRestoredCount() const;
    // Whether the earlier file of a name could not be put back: the name
    // holds this run's file, or nothing.
    bool notPutBack(const QString& target) const;
    // Every root that could not be taken down, "<path>: <reason>".
    QStringList rootsNotDown() const;
    // A root of the run stands now that stood before it began.
    bool earlierRootStands() const;

    // The sentences of OutcomeText.h, from this run's record.
    QString earlierResultText() const;
    QString noKmlWrittenText(bool earlierFiles = false, bool ofOneFolder = false) const;
    QString rootText(const QString& root) const;
    // Why the run ended at a folder another run holds, and what it had put in place by then.
    QString folderBusyText(const QString& folder) const;
    // Where the earlier files that could not be put back are ("" when every one was).
    QString earlierLostText() const;
    // What went wrong as the run ended, from the notRestoredCount() before
    // finish: "" when nothing did.
    QString endText(size_t notRestoredBefore) const;

    // Test hook: before each file takes its place (and before a root goes
    // down for it).
    static void SetBeforePlacing(std::function<void(const QString& target)> hook);

private:
    std::optional<RootNotDown> takeDownRoots();
    std::optional<QString> placeOne(const QString& staged, const QString& target, const QString& source,
                                    std::vector<size_t>& added);
    void takeBack(const std::vector<size_t>& added);
    void undo();
    void failLocked();
    std::optional<FlushFailure> flushInPlaceLocked();
    // The earlier file kept aside for a name the run holds (a file it
    // placed or cleared, or a root it took down), "" when none stood there;
    // nullopt for a name the run does not hold.
    std::optional<QString> heldAside(const QString& target) const;
    // The earlier file of a name, whose permissions its new file takes.
    QString replacedBy(const QString& target) const;
    // Whether a name holds a file an earlier run left (here, or kept aside).
    bool earlierLocked(const QString& target) const;
    // The earlier file back under its name; false, and recorded, when it could not be.
    bool putBack(const QString& aside, const QString& target, bool root);
    void claimLocked(const QString& folder);
    void claimParentLocked(const QString& path);

    mutable std::mutex mutex_;
    RunRecord record_;
    RunRoots roots_;
    FolderClaims claims_;
    QSet<QString> claimed_;
    RunClosing closing_;
};

} // namespace zr
