#pragma once
// Files about to replace earlier ones reach the disk before the earlier
// files are let go, so a power cut leaves the earlier file or the whole new
// one, and each takes the permissions of the earlier file it replaces.
#include <QString>
#include <optional>
#include <vector>

namespace zr {

struct Replacing {
    QString file;    // the new file, under a hidden name or already under its own
    QString earlier; // the file it replaces, whose permissions it takes ("" keeps its own)
};

struct FlushFailure {
    QString file;
    size_t index = 0; // which of the files it is (the one a whole file system was flushed by)
    int error = 0;
    bool permissions = false;    // the permissions could not be given, else the flush failed
    bool wholeFileSystem = false; // the flush of file's whole file system failed
    // "<what could not be done>: <reason>"
    QString what() const;
    // "<shown>: <what()>", shown the name the user knows the file by.
    QString text(const QString& shown) const { return shown + QStringLiteral(": ") + what(); }
};

enum class FlushBy {
    Choice,    // each file for a few, one flush of each file system for more
    FileSystem // one flush of each file system
};

// Gives each file the earlier one's permissions, then flushes them. The
// first failure, when any: the files must not take their places then.
std::optional<FlushFailure> FlushReplacing(const std::vector<Replacing>& files, FlushBy by = FlushBy::Choice);

} // namespace zr
