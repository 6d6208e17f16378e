#pragma once
#include <QString>

namespace zr::test {

// A file mounted over itself: it cannot be renamed or removed while pinned
// (EBUSY), as a root KML a run cannot set aside. Mounting needs the right to
// mount (root here and in CI); where it is refused, pinned() is false and
// why() says so, for the test to skip.
class PinnedFile {
public:
    explicit PinnedFile(const QString& path);
    ~PinnedFile();
    PinnedFile(const PinnedFile&) = delete;
    PinnedFile& operator=(const PinnedFile&) = delete;

    bool pinned() const { return pinned_; }
    QString why() const { return why_; }
    void release();

private:
    QString path_;
    bool pinned_ = false;
    QString why_;
};

} // namespace zr::test
