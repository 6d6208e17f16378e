/*
 * Keeps the run's list of root paths, each added once, and sets the file roots aside in order
 * through takeDown, counting each root taken down as a move on the RunClosing; find, earlierStands
 * and anyStands then query the list and the disk.
 */
#include "RunRoots.h"

#include "platform/FileMoves.h"
#include "platform/FileSystem.h"
#include "shell/run/RunClosing.h"

#include <cerrno>

namespace zr {

QString RootNotDown::text() const
{
    return QStringLiteral("%1: the root KML file could not be set aside: %2").arg(root, reason);
}

bool RunRoots::add(const QString& path)
{
    if (find(path))
        return false;
    // earlier records whether a file stood at the path when it was added; aside stays empty until
    // takeDown moves that file.
    roots_.push_back({path, QString(), false, IsFileKind(KindOf(path))});
    return true;
}

std::optional<RootNotDown> RunRoots::takeDown(RunClosing& closing)
{
    for (Root& r : roots_) {
        if (r.down)
            continue;
        if (IsFileKind(KindOf(r.path))) {
            const QString aside = PartPathBeside(r.path);
            if (const int error = RenameFile(r.path, aside)) {
                // Any error but a missing file stops the loop here, leaving this root and every
                // one after it not down.
                if (error != ENOENT)
                    return RootNotDown{r.path, SystemReason(error)};
                // Gone meanwhile: nothing is aside to put back.
                r.earlier = false;
            } else {
                r.aside = aside;
            }
        }
        r.down = true;
        closing.moved();
    }
    return std::nullopt;
}

const RunRoots::Root* RunRoots::find(const QString& path) const
{
    for (const Root& r : roots_) {
        if (r.path == path)
            return &r;
    }
    return nullptr;
}

bool RunRoots::earlierStands() const
{
    for (const Root& r : roots_) {
        if (r.earlier && KindOf(r.path) != 0)
            return true;
    }
    return false;
}

bool RunRoots::anyStands() const
{
    for (const Root& r : roots_) {
        if (KindOf(r.path) != 0)
            return true;
    }
    return false;
}

} // namespace zr
