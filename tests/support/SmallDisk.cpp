/*
 * Mounts a size-capped tmpfs over a temporary folder, then fills it or remounts it read-only, so a
 * run meets a full or frozen disk. The destructor body unmounts before members are destroyed, so
 * the temporary folder is removed only after the tmpfs is gone.
 */
#include "SmallDisk.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace zr::test {

namespace {

// Paths in the file system's local 8-bit encoding, as mount, statvfs and open take them.
QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

} // namespace

SmallDisk::SmallDisk(qint64 bytes)
{
    if (!dir_.isValid()) {
        why_ = QStringLiteral("no temporary folder");
        return;
    }
    // On a refused mount, mounted_ stays false and why_ carries the system's reason.
    const QByteArray options = QStringLiteral("size=%1,mode=0755").arg(bytes).toLatin1();
    if (::mount("tmpfs", native(path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        why_ = QStringLiteral("mounting a tmpfs is not permitted here: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk()
{
    // A busy mount that umount refuses is detached lazily instead.
    if (mounted_ && ::umount(native(path()).constData()) != 0)
        ::umount2(native(path()).constData(), MNT_DETACH);
}

qint64 SmallDisk::freeBytes() const
{
    struct statvfs s {};
    if (::statvfs(native(path()).constData(), &s) != 0)
        return -1;
    // Bytes an unprivileged writer may still use; -1 when statvfs fails.
    return qint64(s.f_bavail) * qint64(s.f_frsize);
}

bool SmallDisk::fill(qint64 leaveBytes)
{
    const QByteArray name = native(path() + QStringLiteral("/filler"));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        return false;
    const std::vector<char> block(65536, '\0');
    const std::vector<char> page(4096, '\0');
    // Big blocks first, then pages, until the disk refuses.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, page.data(), page.size()) > 0) {
    }
    // Only running out of space counts as full; any other write error makes fill fail.
    bool ok = errno == ENOSPC;
    if (ok && leaveBytes > 0) {
        const off_t size = ::lseek(fd, 0, SEEK_END);
        // Rounded up to whole pages: leaveBytes 5000 frees 2 pages, 8192 bytes, by shrinking the
        // filler; a filler smaller than that fails.
        const off_t pages = (leaveBytes + 4095) / 4096;
        ok = size >= pages * 4096 && ::ftruncate(fd, size - pages * 4096) == 0;
    }
    ::close(fd);
    return ok;
}

bool SmallDisk::makeReadOnly()
{
    return ::mount("tmpfs", native(path()).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                   nullptr)
        == 0;
}

} // namespace zr::test
