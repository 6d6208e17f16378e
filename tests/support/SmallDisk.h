#pragma once
#include <QString>
#include <QTemporaryDir>

namespace zr::test {

// A tmpfs of a few megabytes mounted on a temporary folder: a disk that fills
// up, or turns read-only, under a real run. Mounting needs the right to
// mount (root here and in CI); where it is refused, mounted() is false and
// why() says so, for the test to skip.
class SmallDisk {
public:
    explicit SmallDisk(qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    QString why() const { return why_; }
    QString path() const { return dir_.path(); }

    qint64 freeBytes() const;
    // Takes all free space but about leaveBytes (whole pages) with a filler file.
    bool fill(qint64 leaveBytes = 0);
    // Remounts it read-only, keeping what it holds.
    bool makeReadOnly();

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    QString why_;
};

} // namespace zr::test
