// Every image of a class's pyramid, in the order the steps make them.
#include "PyramidPlan.h"

#include "shell/PathHelpers.h"
#include "tiling/base/ImageNames.h"

namespace zr {

// The edge of the root node, which each level halves.
int ClassEdge(SizeClass cls)
{
    switch (cls) {
    case SizeClass::Class4096: return 4096;
    case SizeClass::Class2048: return 2048;
    case SizeClass::Class1024: return 1024;
    case SizeClass::LargeImage: break;
    }
    // LargeImage has no fixed edge, so it gets 0.
    return 0;
}

PyramidFolders FoldersOf(SizeClass cls, const QString& base)
{
    PyramidFolders f;
    f.base = base;
    f.tgroup2 = JoinPath(base, QStringLiteral("Tgroup2"));
    f.tgroup1 = JoinPath(base, QStringLiteral("Tgroup1"));
    f.sgroup1 = JoinPath(f.tgroup1, QStringLiteral("Sgroup1"));
    // The 1024 class has no Sgroup2: its tiles land in Sgroup1 beside its overviews.
    f.sgroup2 = cls == SizeClass::Class1024 ? f.sgroup1 : JoinPath(f.tgroup1, QStringLiteral("Sgroup2"));
    return f;
}

namespace {

// Builds the images of one source; a node is a square part of the source.
class Planner {
public:
    Planner(const QString& baseName, const OutputOptions& options, std::vector<PlannedImage>& out)
        : baseName_(baseName), options_(options), out_(out)
    {
    }

    struct Node {
        QString name;
        int level, x, y, edge;
        // Digits run row by row. For a node of edge 1024 at (0,0), digit 3 gives half 512, x 512,
        // y 512, the next level, and name N_3.
        Node child(int digit) const
        {
            const int half = edge / 2;
            return {name + QStringLiteral("_%1").arg(digit), level + 1, x + (digit % 2) * half,
                    y + (digit / 2) * half, half};
        }
    };

    // The whole source at level 1, with no digit suffix.
    Node root(int edge) const { return {baseName_, 1, 0, 0, edge}; }

    void add(const Node& n, const QString& folder, ImageStep step)
    {
        // The path comes from the folder, the node's name and the options' image format.
        out_.push_back({n.level, n.name, FinalImagePath(folder, n.name, options_), n.x, n.y, n.edge, step});
    }

    // The four full-resolution tiles of a 512 part.
    void tiles(const Node& n, const QString& folder)
    {
        // A 512 part gives four 256 tiles, one per digit.
        for (int d = 0; d < 4; ++d)
            add(n.child(d), folder, ImageStep::Tile);
    }

private:
    QString baseName_;
    const OutputOptions& options_;
    std::vector<PlannedImage>& out_;
};

} // namespace

std::vector<PlannedImage> PlanPyramid(SizeClass cls, const QString& base, const QString& baseName,
                                      const OutputOptions& options, bool levelOne)
{
    std::vector<PlannedImage> images;
    const PyramidFolders f = FoldersOf(cls, base);
    Planner p(baseName, options, images);
    const auto source = p.root(ClassEdge(cls));
    switch (cls) {
    case SizeClass::Class1024:
        // 1024 class: one overview, four 512 crop overviews, then 16 tiles, 21 images in all.
        p.add(source, f.sgroup1, ImageStep::Overview);
        for (int a = 0; a < 4; ++a)
            p.add(source.child(a), f.sgroup1, ImageStep::CropOverview);
        for (int a = 0; a < 4; ++a)
            p.tiles(source.child(a), f.sgroup2);
        break;
    case SizeClass::Class2048:
        // Without levelOne the 2048 pyramid starts at level 2.
        if (levelOne)
            p.add(source, f.tgroup1, ImageStep::Overview);
        // Each 1024 quarter is followed by its four 512 parts, each with its own four tiles; with
        // levelOne that is 1 + 4 × 21 = 85 images.
        for (int a = 0; a < 4; ++a) {
            const auto quarter = source.child(a);
            p.add(quarter, f.sgroup1, ImageStep::CropOverview);
            for (int b = 0; b < 4; ++b) {
                p.add(quarter.child(b), f.sgroup1, ImageStep::CropOverview);
                p.tiles(quarter.child(b), f.sgroup2);
            }
        }
        break;
    case SizeClass::Class4096:
        // The whole source and its four 2048 quarters go to Tgroup2.
        p.add(source, f.tgroup2, ImageStep::Overview);
        for (int a = 0; a < 4; ++a)
            p.add(source.child(a), f.tgroup2, ImageStep::Overview);
        // Each of the 16 1024 pieces gets its overview, then all four crop overviews, then its 16
        // tiles: 5 + 16 × 21 = 341 images in all.
        for (int a = 0; a < 4; ++a) {
            for (int b = 0; b < 4; ++b) {
                const auto piece = source.child(a).child(b);
                p.add(piece, f.sgroup1, ImageStep::Overview);
                for (int c = 0; c < 4; ++c)
                    p.add(piece.child(c), f.sgroup1, ImageStep::CropOverview);
                for (int c = 0; c < 4; ++c)
                    p.tiles(piece.child(c), f.sgroup2);
            }
        }
        break;
    // A large image has no fixed pyramid here, so the list stays empty.
    case SizeClass::LargeImage:
        break;
    }
    return images;
}

} // namespace zr
