#pragma once
// What both stand-in tools share: outputs appear whole or not at all.
#include <string>
#include <vector>

namespace zrtool {

// A name in the target's own folder for writing before the rename.
std::string TemporaryNameFor(const std::string& target);

// Renames the finished temporary file over the target; removes it on failure.
bool CommitFile(const std::string& temporary, const std::string& target, std::string& error);

// Writes lines ended by CR LF through a temporary file.
bool WriteTextFile(const std::string& path, const std::vector<std::string>& lines, std::string& error);

// A number as world files carry it: at most 15 significant digits, no
// exponent, no trailing zeros, "." whatever the locale.
std::string WorldNumber(double value);

// The path with its extension (after the last "." of the file name)
// replaced, or the extension added when it has none.
std::string WithExtension(const std::string& path, const std::string& extension);

} // namespace zrtool
