#pragma once
#include <QByteArray>
#include <QString>

namespace zr {

// The system's own words for an errno value ("No space left on device").
QString SystemReason(int error);

// Writes all of data to an open file, again after an interruption; 0 or the
// errno of the failed write.
int WriteAll(int fd, const char* data, size_t size);

// The start of a file as read from disk.
struct FileHead {
    QByteArray bytes;
    bool cut = false;        // the file holds more than the bytes asked for
    bool notRegular = false; // a FIFO, device, socket or folder: never opened
    int error = 0;           // errno when it could not be opened or read
    bool ok() const { return !notRegular && error == 0; }
};

// Reads at most maxBytes (all of it when negative) of a regular file. Anything
// else is refused before it is opened, so a FIFO or a device never blocks the
// caller or feeds it without end.
FileHead ReadFileHead(const QString& path, qint64 maxBytes = -1);

// A new hidden name in path's folder for a file written before it is renamed
// to path (PartNames.h); extension, when given, ends the name. The first such
// name in a folder removes what dead runs left there.
QString PartPathBeside(const QString& path, const QString& extension = QString());

// Removes the hidden files a run that is no longer running left in the
// folder (RemoveStaleParts): a run does so in each folder it writes, when
// it first takes it, since a long-lived process makes its first names there
// only once.
void ClearStaleParts(const QString& folder);

// Whether a file of that name (its bytes, not its characters) may be made in
// the folder: the file system's limit, 255 bytes where it cannot be asked.
bool NameFitsIn(const QString& folder, const QString& name);

// What a path that is there but is not a regular file is, for a message: "a
// folder", "a named pipe (FIFO)", "a device", "a socket"; "" for a regular
// file and for nothing there. Links are followed; nothing is opened.
QString NonRegularKind(const QString& path);

// Makes one folder whose parent exists; false with the system's reason.
bool MakeOneFolder(const QString& path, QString* reason = nullptr);

// Creates or empties the file and writes the bytes straight into it: every
// write and the close are checked, no temporary file, no sync. When any of it
// fails after the file was opened, the file is removed again, so no empty or
// partial file stays behind; a file that could not be opened is left as it was.
bool WriteFileDirect(const QString& path, const QByteArray& bytes, QString* reason = nullptr);

// Writes the bytes to a new file beside the target, syncs it and renames it
// over the target only when every byte is on disk: the target is either the
// old file, untouched, or the whole new one. A symbolic link to a regular
// file is followed, so the link stays. On failure the new file is removed.
bool WriteFileReplacing(const QString& path, const QByteArray& bytes, QString* reason = nullptr);

} // namespace zr
