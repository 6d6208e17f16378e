#pragma once
// The moves a run makes of its files and of the earlier files they replace:
// an earlier file waits under a hidden name beside its own until the run
// ends, and goes back under its name when the run fails. Every call gives
// the system's errno (0 when it went well), so no failed move goes unseen.
#include <QString>
#include <functional>
#include <sys/stat.h>

namespace zr {

// The system calls the moves and flushes make, as a test names them.
enum class FileCall { Rename, Link, Unlink, Chmod, Fsync, Syncfs };

// Test hook, asked before each such call with its path (and the new name of
// a rename or link): an errno fails the call with it, unmade; 0 lets it go.
// A flush of the whole file system is asked with the file it was opened on.
using FileCallHook = std::function<int(FileCall call, const QString& path, const QString& to)>;
void SetFileCallHook(FileCallHook hook);
// The errno the hook gives a call (0 without a hook): for the flushes, which
// open the files themselves.
int InjectedFailure(FileCall call, const QString& path, const QString& to = QString());

QByteArray NativePath(const QString& path);

// 0 when nothing is there, else the st_mode of what is (a link itself, not
// what it points at).
mode_t KindOf(const QString& path);
inline bool IsFileKind(mode_t kind)
{
    return kind != 0 && !S_ISDIR(kind);
}

int RenameFile(const QString& from, const QString& to);
int UnlinkFile(const QString& path);

// Keeps the file at target under aside: a hard link where the file system
// has them (the file stays at target too), else moved there (moved is set).
int KeepAside(const QString& target, const QString& aside, bool& moved);

// An earlier file kept aside, back under its name; when it cannot go back,
// under "<target>.earlier" (".earlier2", ...) beside it, a name the user sees
// and no run sweeps away; failing that, still under its hidden name.
struct PutBack {
    enum class Where { Back, KeptVisible, LeftHidden } where = Where::Back;
    QString reason; // why it is not back under its name
    QString keptAs; // where it is when it is not
    bool back() const { return where == Where::Back; }
};
PutBack PutBackEarlier(const QString& aside, const QString& target);

// The folder of a path ("." for a bare name).
QString ParentFolder(const QString& path);

} // namespace zr
