/*
 * Wraps rename, unlink, link and lstat on the native path encoding, each giving 0 or errno, and
 * first asks an optional test hook that can fail a call with its own errno before it is made. A
 * file kept aside is hard-linked or else moved, and put back by rename, falling back to a visible
 * numbered name or its hidden one.
 */
#include "FileMoves.h"

#include "platform/FileSystem.h"

#include <QFile>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <unistd.h>

namespace zr {

namespace {

std::mutex hookMutex;
// Lets InjectedFailure skip the mutex when no hook is set; it is written under the mutex together
// with the hook.
std::atomic<bool> hooked{false};
FileCallHook& Hook()
{
    static FileCallHook hook;
    return hook;
}

// errno is read only when the call failed, right after it returned.
int Checked(int result)
{
    return result == 0 ? 0 : errno;
}

} // namespace

void SetFileCallHook(FileCallHook hook)
{
    std::lock_guard lock(hookMutex);
    hooked = bool(hook);
    Hook() = std::move(hook);
}

int InjectedFailure(FileCall call, const QString& path, const QString& to)
{
    if (!hooked.load(std::memory_order_relaxed))
        return 0;
    // The hook is copied under the lock and called outside it, so a hook may call SetFileCallHook
    // itself without deadlocking on the non-recursive mutex.
    FileCallHook hook;
    {
        std::lock_guard lock(hookMutex);
        hook = Hook();
    }
    return hook ? hook(call, path, to) : 0;
}

QByteArray NativePath(const QString& path)
{
    return QFile::encodeName(path);
}

mode_t KindOf(const QString& path)
{
    struct stat st;
    if (::lstat(NativePath(path).constData(), &st) != 0)
        return 0;
    return st.st_mode;
}

int RenameFile(const QString& from, const QString& to)
{
    if (const int injected = InjectedFailure(FileCall::Rename, from, to))
        return injected;
    return Checked(::rename(NativePath(from).constData(), NativePath(to).constData()));
}

int UnlinkFile(const QString& path)
{
    if (const int injected = InjectedFailure(FileCall::Unlink, path))
        return injected;
    return Checked(::unlink(NativePath(path).constData()));
}

int KeepAside(const QString& target, const QString& aside, bool& moved)
{
    moved = false;
    // A hook failure stands in for a failed link and leads on to the rename below.
    int error = InjectedFailure(FileCall::Link, target, aside);
    if (error == 0)
        error = Checked(::link(NativePath(target).constData(), NativePath(aside).constData()));
    if (error == 0)
        return 0;
    // Without hard links the earlier file moves aside instead.
    error = RenameFile(target, aside);
    moved = error == 0;
    return error;
}

PutBack PutBackEarlier(const QString& aside, const QString& target)
{
    PutBack result;
    const int error = RenameFile(aside, target);
    if (error == 0)
        return result;
    result.reason = SystemReason(error);
    // Tries target.earlier, then target.earlier2 up to .earlier99; a taken name is skipped, but
    // the first failed rename ends the search and leaves the file hidden.
    for (int n = 1; n < 100; ++n) {
        const QString kept = target + QStringLiteral(".earlier") + (n > 1 ? QString::number(n) : QString());
        if (KindOf(kept) != 0)
            continue;
        if (RenameFile(aside, kept) == 0) {
            result.where = PutBack::Where::KeptVisible;
            result.keptAs = kept;
            return result;
        }
        break;
    }
    result.where = PutBack::Where::LeftHidden;
    result.keptAs = aside;
    return result;
}

QString ParentFolder(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace zr
