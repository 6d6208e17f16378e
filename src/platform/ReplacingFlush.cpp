/*
 * Gives each new file the permission bits of the file it replaces, then forces the files to disk,
 * and reports the first step that failed. FlushReplacing runs two passes in order: the first stats
 * each file, copies permissions and records one file per device, and the second flushes either
 * file by file with fsync or once per recorded file system with syncfs. Flush opens the file
 * read-only only to get a descriptor for either call, and an injected failure for that call is
 * returned before anything is opened.
 */
#include "ReplacingFlush.h"

#include "platform/FileMoves.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace zr {

namespace {

// Past this many files one flush of the file system costs less than each file's.
constexpr size_t kFilesFlushedEach = 4;

int Flush(const QString& file, bool wholeFileSystem)
{
    const FileCall call = wholeFileSystem ? FileCall::Syncfs : FileCall::Fsync;
    if (const int injected = InjectedFailure(call, file))
        return injected;
    const int fd = ::open(NativePath(file).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno;
    int error = (wholeFileSystem ? ::syncfs(fd) : ::fsync(fd)) == 0 ? 0 : errno;
    // A failing close is reported only when the flush itself succeeded and close was not
    // interrupted, so the flush's own error is the one kept.
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    return error;
}

} // namespace

QString FlushFailure::what() const
{
    const QString what = permissions ? QStringLiteral("the earlier file's permissions could not be given to it")
        : wholeFileSystem ? QStringLiteral("the run's files could not be written to its disk")
                          : QStringLiteral("the file could not be written to disk");
    return what + QStringLiteral(": ") + SystemReason(error);
}

std::optional<FlushFailure> FlushReplacing(const std::vector<Replacing>& files, FlushBy by)
{
    // The file systems the files are on, each with one file to flush it by.
    std::map<dev_t, size_t> fileSystems;
    for (size_t i = 0; i < files.size(); ++i) {
        const Replacing& r = files[i];
        const QByteArray name = NativePath(r.file);
        struct stat mine {};
        if (::stat(name.constData(), &mine) != 0)
            return FlushFailure{r.file, i, errno};
        // emplace keeps the first index seen for a device, so the failure's index names the file
        // its file system is flushed by.
        fileSystems.emplace(mine.st_dev, i);
        struct stat earlier {};
        // Permissions are copied only when an earlier file is named, can be stat'ed, is a regular
        // file and differs in its 07777 bits; otherwise the new file keeps its own mode.
        if (r.earlier.isEmpty() || ::stat(NativePath(r.earlier).constData(), &earlier) != 0
            || !S_ISREG(earlier.st_mode) || (mine.st_mode & 07777) == (earlier.st_mode & 07777))
            continue;
        int error = InjectedFailure(FileCall::Chmod, r.file);
        if (error == 0 && ::chmod(name.constData(), earlier.st_mode & 07777) != 0)
            error = errno;
        if (error != 0)
            return FlushFailure{r.file, i, error, true};
    }
    // With Choice, five files give 5 > 4 and one syncfs per file system, while three files give
    // three fsyncs.
    if (by == FlushBy::FileSystem || files.size() > kFilesFlushedEach) {
        // The map is ordered by device number, so file systems are flushed in that order and the
        // first failure stops the rest.
        for (const auto& [device, i] : fileSystems) {
            if (const int error = Flush(files[i].file, true))
                return FlushFailure{files[i].file, i, error, false, true};
        }
        return std::nullopt;
    }
    for (size_t i = 0; i < files.size(); ++i) {
        if (const int error = Flush(files[i].file, false))
            return FlushFailure{files[i].file, i, error};
    }
    return std::nullopt;
}

} // namespace zr
