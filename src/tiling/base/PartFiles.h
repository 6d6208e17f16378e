#pragma once
// Files written under a hidden name beside their own and renamed over it
// once complete, so a failed write leaves no half file under the file's name.
#include <QString>
#include <cstddef>
#include <optional>

namespace zr {

// A new hidden name beside path for a file written before it is renamed to
// path: short whatever path's name is (PartPathBeside).
QString PartFilePath(const QString& path);
// Puts from in place of to in one step, replacing any earlier file; false
// with errno set when it could not.
bool RenameOver(const QString& from, const QString& to);

// Writes data to path through a temporary file in the same folder, renamed
// over it without a sync (a tile lost to a crash is cut again); the failure's
// text, or nothing.
std::optional<QString> WriteTileFile(const QString& path, const char* data, size_t size);

} // namespace zr
