/*
 * Reports memory, the mounted file systems worth offering, and free space on Linux. Memory comes
 * from /proc/meminfo, with sysinfo used only when no total was read. Volumes are Qt's mounted
 * volumes without pseudo or network types and without repeated roots, and free space comes from
 * statvfs on the given path.
 */
#include "QtPlatform.h"

#include <QFile>
#include <QSet>
#include <QStorageInfo>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>

namespace zr {

namespace {

// Kernel and memory file systems: nothing a user keeps images on.
bool isPseudoFileSystem(const QByteArray& type)
{
    static const QSet<QByteArray> pseudo = {
        "tmpfs", "devtmpfs", "proc", "sysfs", "cgroup", "cgroup2", "devpts", "mqueue",
        "securityfs", "debugfs", "tracefs", "pstore", "bpf", "autofs", "fusectl",
        "configfs", "hugetlbfs", "binfmt_misc", "squashfs", "ramfs", "efivarfs",
        "nsfs", "rpc_pipefs", "selinuxfs", "fuse.portal", "fuse.gvfsd-fuse"};
    return pseudo.contains(type);
}

bool isNetworkFileSystem(const QByteArray& type)
{
    // Prefixes take in families: "nfs" matches nfs and nfs4, and "fuse.sshfs" matches any sshfs
    // mount type.
    return type.startsWith("nfs") || type == "cifs" || type == "smb3" || type == "smbfs"
        || type.startsWith("fuse.sshfs") || type == "9p";
}

} // namespace

MemoryStatus LinuxSystemInfo::memory()
{
    MemoryStatus status;
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        // MemAvailable counts reclaimable cache, which is what a new allocation can get.
        const QList<QByteArray> lines = meminfo.readAll().split('\n');
        for (const QByteArray& line : lines) {
            // "MemTotal:      16318480 kB" simplifies and splits to "MemTotal:", "16318480", "kB",
            // giving 16318480 × 1024 bytes. A number that does not parse reads as 0.
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() < 2)
                continue;
            const uint64_t kib = parts[1].toULongLong();
            if (parts[0] == "MemTotal:")
                status.totalBytes = kib * 1024;
            else if (parts[0] == "MemAvailable:")
                status.availableBytes = kib * 1024;
        }
    }
    // Used when the file could not be opened or held no MemTotal; freeram leaves out reclaimable
    // cache, so the available figure is lower than MemAvailable would give. When MemTotal was read
    // but MemAvailable was not, available stays 0.
    if (status.totalBytes == 0) {
        struct sysinfo info {};
        if (sysinfo(&info) == 0) {
            status.totalBytes = uint64_t(info.totalram) * info.mem_unit;
            status.availableBytes = uint64_t(info.freeram) * info.mem_unit;
        }
    }
    return status;
}

QStringList LinuxSystemInfo::fixedVolumes()
{
    QStringList roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady())
            continue;
        const QByteArray type = volume.fileSystemType();
        if (isPseudoFileSystem(type) || isNetworkFileSystem(type))
            continue;
        // Several mounts on the same root path give one entry, in the order Qt lists the volumes.
        if (!roots.contains(volume.rootPath()))
            roots.append(volume.rootPath());
    }
    return roots;
}

std::optional<uint64_t> LinuxSystemInfo::freeBytes(const QString& path)
{
    struct statvfs fs {};
    // An empty path gives nullopt without calling statvfs; for example, 1000 free blocks of 4096
    // bytes come to 4096000 bytes.
    if (path.isEmpty() || statvfs(QFile::encodeName(path).constData(), &fs) != 0)
        return std::nullopt;
    // Free blocks of the whole disk, not only what an unprivileged user may take.
    return uint64_t(fs.f_bfree) * uint64_t(fs.f_frsize);
}

} // namespace zr
