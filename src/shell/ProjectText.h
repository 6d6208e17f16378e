#pragma once
#include <QString>
#include <optional>

namespace zr {

// Text a project file or the user gives is joined into paths: what each
// kind of value may not hold, as a clause for a message ("holds a path
// separator"); nullopt when the value is fine.

// A name the program joins into file and folder names (the project name,
// the image name, the output format): no "/", no control character, not
// "." or "..".
std::optional<QString> NameFault(const QString& name);

// A path: no control character and no ".." part.
std::optional<QString> PathFault(const QString& path);

// Any other text: no control character.
std::optional<QString> TextFault(const QString& text);

} // namespace zr
