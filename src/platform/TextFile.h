#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace zr {

// Removes surrounding blanks only: the program's own text files are read so,
// and a tab is part of a value.
QString TrimBlanks(const QString& text);

// Splits text at CRLF, LF or CR.
QStringList SplitLines(const QString& text);

// Reads a text file as UTF-8, falling back to Latin-1; nullopt when it cannot be read.
std::optional<QStringList> ReadTextLines(const QString& path);

// Writes lines with CRLF ends as UTF-8 through a temporary file in the same
// folder, renamed over the target only when every byte was written.
bool WriteTextLines(const QString& path, const QStringList& lines, QString* error = nullptr);

// Finds a file in a folder by name without regard to case, preferring the
// exact name; returns the full path as it is on disk, or "" when none.
QString FindFileNoCase(const QString& folder, const QString& name);

} // namespace zr
