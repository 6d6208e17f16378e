#pragma once
// A file of a cut written under a hidden name beside its own, which it takes
// only once the whole source was read well: a failed run leaves the file an
// earlier run made under that name as it was.
#include "tiling/pyramid/TileImages.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zr {

struct StagedFile {
    StagedFile() = default;
    // A new hidden name beside target.
    explicit StagedFile(const QString& target);

    // The file takes its own name, replacing the earlier run's. When it
    // cannot, the hidden file goes and the failure names the target.
    std::optional<ImageError> publish() const;
    // The hidden file goes; the target stays as it was.
    void discard() const;
    // A failure met while writing, as the user sees it: naming the file's
    // own name, not the hidden one.
    ImageError named(ImageError error) const;

    QString target;
    QString staged;
};

// The files a step writes in place, the earlier run's set aside under hidden
// names while it runs: a step that fails leaves them as they were, and
// nothing of its own.
class SetAside {
public:
    explicit SetAside(const QStringList& paths);
    SetAside(const SetAside&) = delete;
    SetAside& operator=(const SetAside&) = delete;
    ~SetAside();

    // The step succeeded: what it wrote stays, and the earlier files go.
    void keep() { done_ = true; }

    // A hook that sets path aside in aside the first time it runs; "" is
    // nobody's file.
    static std::function<void()> WhenCalled(std::optional<SetAside>& aside, const QString& path);

private:
    std::vector<std::pair<QString, QString>> files_;
    bool done_ = false;
};

} // namespace zr
