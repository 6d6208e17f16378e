#pragma once
// The root KML files of the trees a run writes. They go down under hidden
// names just before the run's first file takes its place, so that a run
// killed in between leaves no root over a tree of two runs (the next run
// writes one); a run that ends puts back every root it did not write anew.
#include <QString>
#include <optional>
#include <vector>

namespace zr {

class RunClosing;

// A root that could not be set aside, and the system's reason.
struct RootNotDown {
    QString root;
    QString reason;
    // "<root>: the root KML file could not be set aside: <reason>"
    QString text() const;
};

class RunRoots {
public:
    struct Root {
        QString path;
        QString aside;        // the earlier root while it is down; "" when none stood
        bool down = false;
        bool earlier = false; // it stood when the run named it
    };

    // A root of the run; false when it is one already.
    bool add(const QString& path);
    // Takes every root not yet down down, each a move of the run; the first
    // that cannot go down stops there.
    std::optional<RootNotDown> takeDown(RunClosing& closing);

    std::vector<Root>& all() { return roots_; }
    const std::vector<Root>& all() const { return roots_; }
    const Root* find(const QString& path) const;
    bool empty() const { return roots_.empty(); }
    // A root stands now at its name that stood before the run began.
    bool earlierStands() const;
    // A root stands now at its name.
    bool anyStands() const;

private:
    std::vector<Root> roots_;
};

} // namespace zr
