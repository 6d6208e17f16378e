/*
 * Checks text from a project file or the user before it is joined into paths. Each public check
 * first runs controlFault, which refuses any Unicode control character, then applies its own rule
 * and returns the first failing clause, or nullopt when the text passes.
 */
#include "ProjectText.h"

#include <QStringList>

namespace zr {

namespace {

std::optional<QString> controlFault(const QString& text)
{
    for (const QChar c : text) {
        // Tab, CR and LF count as Other_Control, so a value with a line break is refused here; the
        // clause gives the code as two hex digits, e.g. a tab gives \x09.
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("holds a control character (\\x%1)").arg(uint(c.unicode()), 2, 16, QLatin1Char('0'));
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> NameFault(const QString& name)
{
    if (const auto fault = controlFault(name))
        return fault;
    if (name.contains(QLatin1Char('/')))
        return QStringLiteral("holds a path separator (/)");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("stands for a folder in a path");
    return std::nullopt;
}

std::optional<QString> PathFault(const QString& path)
{
    if (const auto fault = controlFault(path))
        return fault;
    // Splitting at "/" finds ".." only as a whole part: "a/../b" is refused, while "a..b" and
    // "..x" pass.
    if (path.split(QLatin1Char('/')).contains(QLatin1String("..")))
        return QStringLiteral("holds a \"..\" part");
    return std::nullopt;
}

std::optional<QString> TextFault(const QString& text)
{
    return controlFault(text);
}

} // namespace zr
