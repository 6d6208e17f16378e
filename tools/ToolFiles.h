#pragma once
// What both stand-in tools share: outputs appear whole or not at all.
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace zrtool {

// A hidden name in the target's own folder for writing before the rename,
// short whatever the target's name (the program's own form, so that what a
// killed tool leaves is removed by the next run).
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

// The six numbers of a world file, in file order: A, D, B, E, C, F (C and F
// place the centre of the upper-left pixel).
using WorldNumbers = std::array<double, 6>;

// The world file beside an image, found as the program finds it: the image's
// base name with the world-file extension of its type (jp2 -> j2w, tif ->
// tfw, ...), the exact name first, else that name in any case. `found` says
// whether one is there; a file that is there but does not hold six numbers
// gives nothing and the reason in `error`.
std::optional<WorldNumbers> ReadImageWorldFile(const std::string& image, bool& found, std::string& error);

} // namespace zrtool
