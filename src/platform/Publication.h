#pragma once
// The files one run puts in place, taken as one change. Every earlier file a
// file of the run replaces or removes is kept aside under a hidden name until
// the run ends: a run that fails anywhere puts every one of them back, and
// from then on replaces no earlier file, so the user's earlier result keeps
// its bytes. What a failed run made where nothing was before may stay.
//
// The root KML files of the trees a run writes are taken down just before its
// first file takes its place, so that a run killed in between leaves no root
// over a tree of two runs (the next run writes one); a run that ends puts
// back every root it did not write anew.
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace zr {

class Publication {
public:
    Publication() = default;
    // A run that never said how it ended failed.
    ~Publication();
    Publication(const Publication&) = delete;
    Publication& operator=(const Publication&) = delete;

    // A root KML file of a tree of the run ("" is nobody's): taken down when
    // the first file takes its place, at once when one already has.
    void addRoot(const QString& path);

    struct Placed {
        int placed = 0;
        bool withheld = false;       // the run had failed: nothing replaced an earlier file
        std::optional<QString> error; // "<target>: <reason>"; the group was taken back whole
        QString failedTarget;
    };
    using StagedTarget = std::pair<QString, QString>; // hidden file, its own name

    // One group of files (one source's, or one step's) takes its places. In a
    // run that has failed, a group any of whose names holds an earlier file
    // is withheld whole: its hidden files go and nothing of it is placed.
    // When a file cannot take its place, the group's own are taken back and
    // the run fails. source names whose files they are, for the message of a
    // failed run.
    Placed placeGroup(const std::vector<StagedTarget>& files, const QString& source = QString());
    Placed place(const QString& staged, const QString& target, const QString& source = QString());

    // An earlier file the run removes. A failed run removes nothing.
    std::optional<QString> remove(const QString& target);
    // Names a step then writes in place itself: an earlier file under each
    // is moved aside now, and comes back if the run fails.
    std::optional<QString> clearForWriting(const QStringList& targets);

    // A step may write a file straight under its own name where nothing
    // stands (cheaper than a hidden name and a rename): true once the roots
    // are down for it; false in a failed run, or when a root cannot go down
    // (the step then writes under hidden names, and placing says why).
    bool mayWriteInPlace();
    // Files a step wrote so, once all are written: new files of the run.
    void adoptNew(const QStringList& targets, const QString& source = QString());

    // A step of the run failed: every earlier file it replaced or removed,
    // and every root, goes back now, and nothing later replaces one. What
    // could not be put back, "<path>: <reason>" (also kept for notRestored).
    QStringList fail();

    enum class End {
        Done,    // a run that did not fail lets go of the earlier files; a failed one keeps things as they are
        Stopped, // everything as before the run: earlier files back, the run's new files gone
    };
    QStringList finish(End end);

    bool failed() const;
    // A file of the run has taken its place (or a root has gone down for one).
    bool begun() const;
    // Whether a name holds a file an earlier run left (here, or kept aside).
    bool earlier(const QString& target) const;
    // Whether the run put a file under this name.
    bool placedByRun(const QString& target) const;
    int placedCount() const;
    // The sources whose files a failed run put where nothing was before.
    QStringList newSources() const;
    // Whether the run kept an earlier file from being replaced or removed:
    // withheld one, or put one back.
    bool keptEarlier() const;
    // Every earlier file that could not be put back.
    QStringList notRestored() const;

    // Test hook: runs before each file takes its place (and before a root
    // goes down for it).
    static void SetBeforePlacing(std::function<void(const QString& target)> hook);

private:
    struct Entry {
        QString target;
        QString aside;    // the earlier file; "" when there was none
        QString source;
        bool removed = false; // the name is empty now
    };
    std::optional<QString> takeDownRoots();
    std::optional<QString> placeOne(const QString& staged, const QString& target, const QString& source,
                                    std::vector<size_t>& added);
    void takeBack(const std::vector<size_t>& added);
    void undo();
    void dropEntry(size_t index);
    bool earlierLocked(const QString& target) const;
    bool placedByRunLocked(const QString& target) const;

    mutable std::mutex mutex_;
    std::vector<std::optional<Entry>> entries_; // in the order placed; gone once taken back
    QHash<QString, size_t> byTarget_;
    struct Root {
        QString path;
        QString aside;
        bool down = false;
    };
    std::vector<Root> roots_;
    bool begun_ = false;
    bool failed_ = false;
    bool finished_ = false;
    int placed_ = 0;
    bool keptEarlier_ = false;
    QStringList newSources_;
    QStringList notRestored_;
};

} // namespace zr
