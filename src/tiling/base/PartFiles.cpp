// Hidden names from the platform's part names; a rename puts the file in place.
#include "PartFiles.h"

#include "platform/FileSystem.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace zr {

QString PartFilePath(const QString& path)
{
    return PartPathBeside(path);
}

bool RenameOver(const QString& from, const QString& to)
{
    // Leaves errno from rename for the caller when it fails.
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

std::optional<QString> WriteTileFile(const QString& path, const char* data, size_t size)
{
    const QByteArray partName = QFile::encodeName(PartFilePath(path));
    // O_EXCL fails rather than writing into a file that already has the hidden name; the mode is
    // narrowed by the umask.
    const int fd = ::open(partName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return QStringLiteral("unable to open image `%1': %2").arg(path, SystemReason(errno));
    int error = WriteAll(fd, data, size);
    // A close error is kept only when the write succeeded, so the first failure is the one
    // reported.
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && ::rename(partName.constData(), QFile::encodeName(path).constData()) != 0)
        error = errno;
    // On any failure the hidden file is removed, and a file already at path stays as it was.
    if (error) {
        ::unlink(partName.constData());
        return QStringLiteral("unable to write image `%1': %2").arg(path, SystemReason(error));
    }
    return std::nullopt;
}

} // namespace zr
