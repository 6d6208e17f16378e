#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace zr {

// Removes surrounding blanks only: the program's own text files are read so,
// and a tab is part of a value.
QString TrimBlanks(const QString& text);

// At most `shown` characters of a text for a message, control characters
// written as \xNN and "..." after a text cut there: a refused value may be
// megabytes long or hold a NUL.
QString PrintableExcerpt(const QString& text, qsizetype shown);

// Splits text at CRLF, LF or CR.
QStringList SplitLines(const QString& text);

// UTF-8, or Latin-1 when the bytes are not valid UTF-8.
QString DecodeText(const QByteArray& bytes);

// The lines as UTF-8, each ended by CRLF.
QByteArray TextBytes(const QStringList& lines);

// Reads a regular text file (see DecodeText); nullopt when it cannot be read
// or is not a regular file.
std::optional<QStringList> ReadTextLines(const QString& path);

// Writes lines with CRLF ends as UTF-8 through a synced temporary file in the same
// folder, renamed over the target only when every byte was written: the old
// file stays as it was when anything fails.
bool WriteTextLines(const QString& path, const QStringList& lines, QString* error = nullptr);

// The same text written straight into the file (see WriteFileDirect): cheaper,
// for files a failed run may lose; a failure removes what it began to write.
bool WriteTextLinesDirect(const QString& path, const QStringList& lines, QString* error = nullptr);

// What a lookup by name accepts: a regular file, or any entry but a folder
// (so that a FIFO or a device is found, and its reader can refuse it).
enum class NoCaseMatch { RegularFile, AnyButFolder };

// Finds a file in a folder by name without regard to case, preferring the
// exact name; returns the full path as it is on disk, or "" when none.
QString FindFileNoCase(const QString& folder, const QString& name, NoCaseMatch match = NoCaseMatch::RegularFile);

} // namespace zr
