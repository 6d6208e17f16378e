/*
 * Bind-mounts a file onto itself in the constructor and unmounts it in release, which the
 * destructor also calls. If the mount fails, pinned_ stays false and why_ carries strerror's text.
 */
#include "PinnedFile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace zr::test {

PinnedFile::PinnedFile(const QString& path) : path_(path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mount(name.constData(), name.constData(), nullptr, MS_BIND, nullptr) != 0) {
        why_ = QStringLiteral("mounting a file over itself is not permitted here: %1")
                   .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    pinned_ = true;
}

PinnedFile::~PinnedFile()
{
    release();
}

void PinnedFile::release()
{
    if (!pinned_)
        return;
    const QByteArray name = QFile::encodeName(path_);
    // If a plain unmount fails, MNT_DETACH detaches lazily; pinned_ is cleared regardless, so a
    // second release does nothing.
    if (::umount(name.constData()) != 0)
        ::umount2(name.constData(), MNT_DETACH);
    pinned_ = false;
}

} // namespace zr::test
