#pragma once
// What a run has done to the disk, as its outcome is told: the files it put
// in place (each with the earlier file kept aside for it), the hidden files
// it made, whether it failed, and what became of the earlier result.
#include "platform/FileMoves.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace zr {

class RunRecord {
public:
    struct Entry {
        QString target;
        QString aside;        // the earlier file; "" when there was none
        QString source;       // whose file it is, for the message of a failed run
        bool removed = false; // the name is empty now
        bool inPlace = false; // a step writes it under its own name, not yet flushed
    };

    // A name the run has put a file under (or emptied); its index.
    size_t add(Entry entry);
    // The entry of a name, while the run holds it.
    Entry* find(const QString& target);
    const Entry* find(const QString& target) const;
    std::optional<size_t> indexOf(const QString& target) const;
    // The run lets go of a name (its earlier file is back, or it is gone).
    void drop(size_t index);
    // Every entry, in the order placed; a dropped one is empty.
    std::vector<std::optional<Entry>>& entries() { return entries_; }
    void clear();

    // The run put a file under this name, and it is there.
    bool placedByRun(const QString& target) const;
    // A failed run's files from source stand where nothing stood before.
    void noteNewSource(const QString& source);

    // An earlier file (or root) that could not go back under its name.
    struct Lost {
        QString target;
        bool root = false;
        PutBack where;
        bool runsFileAtName = false; // its name holds a file of this run
        // "it is kept as <name>.earlier", or under its hidden name.
        QString whereItIs() const;
        // "<target>: <what> could not be put back (<reason>); <whereItIs()>"
        QString line() const;
    };
    bool lostAt(const QString& target) const;
    QStringList lostLines(size_t from = 0) const;

    // Hidden files of the run not placed yet: they go when it ends.
    QSet<QString> staged;
    QStringList newSources;
    std::vector<Lost> lost;
    // Why a run that was ending well failed as it ended ("" when it did not).
    QString endFailure;
    QStringList rootsNotDown; // "<path>: <reason>"
    bool begun = false;
    bool failed = false;
    bool finished = false;
    bool keptEarlier = false;

private:
    std::vector<std::optional<Entry>> entries_;
    QHash<QString, size_t> byTarget_;
};

} // namespace zr
