/*
 * Checked file operations on native-encoded paths, each failure reported as an errno or as
 * SystemReason's text. Reads check the file with stat and again with fstat once it is open, so
 * only regular files are read. Writes go either straight into the file, which is removed on
 * failure, or into a part file beside it that is synced and renamed over the target.
 */
#include "FileSystem.h"

#include "PartNames.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zr {

namespace {

QByteArray nativeName(const QString& path)
{
    return QFile::encodeName(path);
}

void setReason(QString* reason, int error)
{
    if (reason)
        *reason = SystemReason(error);
}

// Where a replacing write goes: the target of a link to a regular file, or
// the path itself.
QByteArray replacedName(const QByteArray& name)
{
    struct stat link {}, target {};
    if (::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode) && ::stat(name.constData(), &target) == 0
        && S_ISREG(target.st_mode)) {
        // realpath resolves every link in the chain and returns malloc'd memory, freed once
        // copied; when it fails, the link path itself is replaced.
        char* resolved = ::realpath(name.constData(), nullptr);
        if (resolved) {
            const QByteArray out(resolved);
            std::free(resolved);
            return out;
        }
    }
    return name;
}

// A hidden name in folder, which is "" or ends in '/'.
QByteArray partNameIn(const QByteArray& folder, const std::string& extension = {})
{
    // An empty folder is passed on as "."; callers put the folder in front of the returned name
    // themselves.
    return QByteArray::fromStdString(
        NewPartName(folder.isEmpty() ? std::string(".") : folder.toStdString(), extension));
}

} // namespace

int WriteAll(int fd, const char* data, size_t size)
{
    size_t done = 0;
    // write may put fewer bytes than asked, so the loop resumes at the offset reached; an
    // interrupted write is retried, and any other error stops the loop with its errno.
    while (done < size) {
        const ssize_t put = ::write(fd, data + done, size - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += size_t(put);
    }
    return 0;
}

QString SystemReason(int error)
{
    char buffer[256];
    // The GNU form: it may return a static text instead of filling the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text);
}

QString NonRegularKind(const QString& path)
{
    struct stat info {};
    if (::stat(nativeName(path).constData(), &info) != 0 || S_ISREG(info.st_mode))
        return QString();
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(info.st_mode))
        return QStringLiteral("a named pipe (FIFO)");
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(info.st_mode))
        return QStringLiteral("a socket");
    return QStringLiteral("a special file");
}

FileHead ReadFileHead(const QString& path, qint64 maxBytes)
{
    FileHead head;
    const QByteArray name = nativeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) {
        head.error = errno;
        return head;
    }
    if (!S_ISREG(info.st_mode)) {
        head.notRegular = true;
        return head;
    }
    // Non-blocking, and checked again once open: the name may have been
    // swapped for a FIFO in between.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        head.error = errno;
        return head;
    }
    // fstat checks the object actually opened, which is the one that gets read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        head.notRegular = true;
        ::close(fd);
        return head;
    }
    // One byte beyond the limit tells whether there is more.
    const qint64 want = maxBytes < 0 ? -1 : maxBytes + 1;
    char buffer[65536];
    for (;;) {
        qint64 room = sizeof buffer;
        // room never exceeds what is still wanted, so at most want bytes are read in all; a
        // negative want reads to end of file.
        if (want >= 0)
            room = std::min<qint64>(room, want - head.bytes.size());
        if (room <= 0)
            break;
        const ssize_t got = ::read(fd, buffer, size_t(room));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            head.error = errno;
            break;
        }
        if (got == 0)
            break;
        head.bytes.append(buffer, qsizetype(got));
    }
    ::close(fd);
    if (maxBytes >= 0 && head.bytes.size() > maxBytes) {
        head.cut = true;
        head.bytes.truncate(qsizetype(maxBytes));
    }
    return head;
}

QString PartPathBeside(const QString& path, const QString& extension)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // folder keeps its trailing slash, or is empty for a bare name, and goes before the part name.
    const QString folder = slash < 0 ? QString() : path.left(slash + 1);
    return folder + QString::fromLatin1(partNameIn(nativeName(folder), extension.toStdString()));
}

void ClearStaleParts(const QString& folder)
{
    RemoveStaleParts(nativeName(folder).toStdString());
}

bool NameFitsIn(const QString& folder, const QString& name)
{
    long limit = ::pathconf(nativeName(folder.isEmpty() ? QStringLiteral(".") : folder).constData(), _PC_NAME_MAX);
    // pathconf gives -1 for no limit or on error; 255 bytes is assumed then.
    if (limit <= 0)
        limit = 255;
    return nativeName(name).size() <= limit;
}

bool MakeOneFolder(const QString& path, QString* reason)
{
    // Only the last component is made; the 0777 mode is reduced by the process umask.
    if (::mkdir(nativeName(path).constData(), 0777) == 0)
        return true;
    setReason(reason, errno);
    return false;
}

bool WriteFileDirect(const QString& path, const QByteArray& bytes, QString* reason)
{
    const QByteArray name = nativeName(path);
    // Non-blocking: a FIFO without a reader fails at once instead of waiting.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        setReason(reason, errno);
        return false;
    }
    int error = WriteAll(fd, bytes.constData(), size_t(bytes.size()));
    // Some file systems report a failed write only when the file is closed.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0)
        return true;
    ::unlink(name.constData());
    setReason(reason, error);
    return false;
}

bool WriteFileReplacing(const QString& path, const QByteArray& bytes, QString* reason)
{
    const QByteArray target = replacedName(nativeName(path));
    struct stat old {};
    // Only when a file already exists are its permission bits copied onto the new one.
    const bool replacing = ::stat(target.constData(), &old) == 0;

    // folder keeps its trailing slash, so the part file lands in the target's own folder and the
    // rename stays within one file system.
    const QByteArray folder = target.left(target.lastIndexOf('/') + 1);
    const QByteArray temporary = folder + partNameIn(folder);
    // O_EXCL refuses an existing file, so a name clash fails instead of overwriting another file.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        setReason(reason, errno);
        return false;
    }
    int error = WriteAll(fd, bytes.constData(), size_t(bytes.size()));
    // The replaced file keeps its permissions.
    if (error == 0 && replacing && ::fchmod(fd, old.st_mode & 07777) != 0)
        error = errno;
    // The data is synced before the rename, so the name never points at a file whose bytes are not
    // yet on disk.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.constData(), target.constData()) != 0)
        error = errno;
    // Any failure, a failed rename included, falls through to removing the part file, so no hidden
    // file stays behind.
    if (error == 0)
        return true;
    ::unlink(temporary.constData());
    setReason(reason, error);
    return false;
}

} // namespace zr
