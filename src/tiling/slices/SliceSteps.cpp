// Argument lists, world files and folder listings of slices.
#include "SliceSteps.h"

#include "imagery/WorldFile.h"
#include "platform/FileSystem.h"
#include "platform/Magick.h"
#include "platform/TextFile.h"
#include "shell/PathHelpers.h"
#include "tiling/base/ImageNames.h"
#include "tiling/sources/SourceDamage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QRegularExpression>
#include <algorithm>

namespace zr {

namespace {

QString offset(int64_t value)
{
    // The sign is always written, as a geometry offset needs: 5 gives "+5", -904 gives "-904", and
    // 0 gives "+0".
    return (value < 0 ? QStringLiteral("-") : QStringLiteral("+")) + QString::number(value < 0 ? -value : value);
}

QString geometry(int64_t x, int64_t y)
{
    return offset(x) + offset(y);
}

StepFailure magickFailure(const QString& step, const QString& source, const QString& target,
                          const MagickResult& r)
{
    return {step, source, target, r.reason.isEmpty() ? QStringLiteral("ImageMagick failed") : r.reason,
            r.severity};
}

} // namespace

QString SliceNaming::slicePath(int32_t number) const
{
    // The form is <folder>/<imageName>_<number>.<extension>, for example abc_3.jpg, the name the
    // crop's %d produces.
    return JoinPath(folder, imageName + QLatin1Char('_') + QString::number(number) + QLatin1Char('.') + extension);
}

QString SliceNaming::pattern() const
{
    return JoinPath(folder, imageName + QStringLiteral("_%d.") + extension);
}

QString SliceNaming::worldPath(int32_t number) const
{
    const QString wext = getworldfile(extension);
    // A format with no world-file extension gives an empty path, which callers take to mean the
    // slices cannot be placed.
    if (wext.isEmpty())
        return QString();
    return JoinPath(folder, imageName + QLatin1Char('_') + QString::number(number) + QLatin1Char('.') + wext);
}

QString LargeSliceFolder(const QString& projdir, const QString& imageName)
{
    return JoinPath(projdir, imageName + QLatin1Char('L'));
}

QString TileClassFolder(const QString& projdir, const QString& projname, int32_t sliceSize)
{
    return JoinPath(projdir, projname + SliceClassLetter(sliceSize));
}

QStringList SliceCropArgs(const QString& input, int32_t sliceSize, const SliceNaming& names)
{
    // The scene placeholder and extension are added after escaping, so only the folder and image
    // name pass through it.
    const QString escapedStem = MagickEscapeName(JoinPath(names.folder, names.imageName + QLatin1Char('_')));
    // ImageMagick cuts T x T tiles in row-major order. +repage drops each tile's page offset, and
    // +adjoin writes each tile to its own file numbered by %d; edge tiles come out smaller than T.
    return {SourceInput(input),
            QStringLiteral("-crop"),
            QStringLiteral("%1x%1").arg(sliceSize),
            QStringLiteral("+repage"),
            QStringLiteral("+adjoin"),
            escapedStem + QStringLiteral("%d.") + names.extension};
}

QStringList EdgeRebuildArgs(const SliceGrid& grid, const SlicePlacement& slice, const SliceNaming& names)
{
    if (slice.rebuild == EdgeRebuild::None)
        return {};
    const int32_t t = grid.size;
    // A black T x T canvas; anything not composited onto it stays black, which is the padding.
    QStringList args{QStringLiteral("-size"), QStringLiteral("%1x%1").arg(t), QStringLiteral("xc:black")};
    auto place = [&](int32_t number, const QString& where) {
        args << SourceInput(names.slicePath(number)) << QStringLiteral("-geometry") << where
             << QStringLiteral("-composite");
    };
    const int32_t k = slice.number;
    switch (slice.rebuild) {
    case EdgeRebuild::None:
        break;
    case EdgeRebuild::Pad:
        place(k, geometry(0, 0));
        break;
    case EdgeRebuild::LastColumn:
        // The left neighbour shifted by -wr fills the canvas from 0 to T-wr-1 with its right part,
        // and the narrow slice fills the rest. With T 2048 and wr 904, these spans are 0..1143 and
        // 1144..2047, starting at image x = width - T.
        place(k - 1, geometry(-grid.wr, 0));
        place(k, geometry(t - grid.wr, 0));
        break;
    case EdgeRebuild::LastRow:
        // The same as for a column, upward: the slice one row above, shifted by -hr, fills the top
        // T-hr rows.
        place(k - grid.columns, geometry(0, -grid.hr));
        place(k, geometry(0, t - grid.hr));
        break;
    case EdgeRebuild::Corner:
        // The left neighbour is already a full-height last-row slice and the
        // one above a full-width last-column slice.
        place(k - 1, geometry(-grid.wr, 0));
        place(k - grid.columns, geometry(0, -grid.hr));
        place(k, geometry(t - grid.wr, t - grid.hr));
        break;
    }
    // The output replaces slice k's own file, so a later Corner rebuild reads this slice already
    // full size.
    args << MagickEscapeName(names.slicePath(k));
    return args;
}

std::optional<StepFailure> CutSlices(const QString& image, int32_t sliceSize, const SliceNaming& names)
{
    const MagickResult r = MagickConvert(SliceCropArgs(image, sliceSize, names));
    if (ConvertFailed(r))
        return magickFailure(QStringLiteral("crop"), image, image, r);
    // A crop that wrote nothing is no slicing either.
    if (!QFileInfo::exists(names.slicePath(0)))
        return StepFailure{QStringLiteral("crop"), image, names.slicePath(0), QStringLiteral("no slice was written"), 0};
    return std::nullopt;
}

std::optional<StepFailure> StageSliceWorld(const SliceGrid& grid, const SlicePlacement& slice, const SliceNaming& names,
                                           const WorldFile& source, std::vector<Publication::StagedTarget>& staged,
                                           Publication& publication)
{
    const QString world = names.worldPath(slice.number);
    const SliceOrigin origin = SliceWorldOrigin(grid, slice, source.A(), source.C(), source.E(), source.F());
    // The world file is written under the publication's hidden name; a failed write discards it
    // and leaves staged untouched.
    const QString hidden = publication.stage(world);
    QString error;
    if (!WriteTextLinesDirect(hidden, SliceWorldLines(QStringList(source.text.begin(), source.text.end()), origin),
                              &error)) {
        publication.discard(hidden);
        return StepFailure{QStringLiteral("world file"), QString(), world, error, 0};
    }
    // On success the pair is appended, so the caller places or discards it with the rest of its
    // group.
    staged.push_back({hidden, world});
    return std::nullopt;
}

void DiscardStaged(std::vector<Publication::StagedTarget>& staged, Publication& publication)
{
    for (const auto& [hidden, target] : staged)
        publication.discard(hidden);
    // Cleared so the same hidden files are not discarded twice.
    staged.clear();
}

std::optional<StepFailure> PlaceSlice(const SliceGrid& grid, const SlicePlacement& slice, const SliceNaming& names,
                                      const WorldFile& source, Publication& publication)
{
    std::vector<Publication::StagedTarget> staged;
    if (auto failure = StageSliceWorld(grid, slice, names, source, staged, publication))
        return failure;
    // Only the world file goes through the publication here; the slice itself was already written
    // in place.
    const Publication::Placed placed = publication.placeGroup(staged);
    if (placed.error)
        return StepFailure{QStringLiteral("world file"), QString(), names.worldPath(slice.number), *placed.error, 0};
    return std::nullopt;
}

QStringList StaleSlices(const SliceNaming& names, int32_t count)
{
    static const QStringList kSliceFormats{QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("gif"),
                                           QStringLiteral("tif")};
    const QString stem = names.imageName + QLatin1Char('_');
    const QStringList files = QDir(names.folder).entryList(QDir::Files);
    QStringList stale;
    for (const QString& file : files) {
        if (!file.startsWith(stem))
            continue;
        const QString rest = file.mid(stem.size());
        const qsizetype dot = rest.indexOf(QLatin1Char('.'));
        // A name with no dot, or with nothing between the stem and the dot (abc_.jpg), is skipped.
        if (dot <= 0)
            continue;
        bool number = false;
        const int32_t k = rest.left(dot).toInt(&number);
        const QString ext = rest.mid(dot + 1);
        // Only names a slicing writes: k as it prints, a slice format, and
        // its world file beside it.
        if (!number || QString::number(k) != rest.left(dot) || k < 0 || !kSliceFormats.contains(ext.toLower()))
            continue;
        // Kept: numbers below count in the current extension. With count 6 and jpg, abc_7.jpg is
        // stale, and so is abc_2.png.
        if (k < count && ext.compare(names.extension, Qt::CaseInsensitive) == 0)
            continue;
        const QString world = stem + rest.left(dot) + QLatin1Char('.') + getworldfile(ext);
        // The world file is found regardless of case; a slice without one is never listed.
        const auto found = std::find_if(files.begin(), files.end(), [&](const QString& f) {
            return f.compare(world, Qt::CaseInsensitive) == 0;
        });
        if (found == files.end())
            continue;
        stale << JoinPath(names.folder, file) << JoinPath(names.folder, *found);
    }
    return stale;
}

QStringList PyramidFilesOf(const QString& base, const QString& baseName)
{
    // Matches the base name followed by any number of _digit suffixes and an extension, for
    // example abc_3.jpg or abc_3_1_2.kml. Escaping makes dots in the name literal.
    const QRegularExpression own(QStringLiteral("^") + QRegularExpression::escape(baseName)
                                 + QStringLiteral("(_[0-9])*\\.[A-Za-z]+$"));
    QStringList files;
    for (const char* folder : {"kml", "Tgroup2", "Tgroup2/kml", "Tgroup1", "Tgroup1/kml", "Tgroup1/Sgroup1",
                               "Tgroup1/Sgroup1/kml", "Tgroup1/Sgroup2", "Tgroup1/Sgroup2/kml"}) {
        const QString path = JoinPath(base, QLatin1String(folder));
        for (const QString& file : QDir(path).entryList(QDir::Files)) {
            if (own.match(file).hasMatch())
                files << JoinPath(path, file);
        }
    }
    return files;
}

QStringList WithTheirPyramids(const QStringList& staleSlices, const QStringList& keptSlices)
{
    QSet<QString> kept;
    for (const QString& slice : keptSlices)
        kept.insert(QFileInfo(slice).path() + QLatin1Char('/') + QFileInfo(slice).completeBaseName());
    QStringList files = staleSlices;
    QSet<QString> done;
    for (const QString& slice : staleSlices) {
        const QFileInfo info(slice);
        const QString key = info.path() + QLatin1Char('/') + info.completeBaseName();
        // A stale abc_2.png shares the key abc_2 with a kept abc_2.jpg, so its pyramid is kept. A
        // stale slice and its world file (abc_2.jpg, abc_2.jgw) share a key, so the pyramid is
        // listed once.
        if (kept.contains(key) || done.contains(key))
            continue;
        done.insert(key);
        files << PyramidFilesOf(info.path(), info.completeBaseName());
    }
    return files;
}

std::vector<StepFailure> RebuildAndPlaceSlices(const SliceGrid& grid, const SliceNaming& names,
                                               const WorldFile& source, Publication& publication)
{
    // A format without world files yields one failure, and nothing is rebuilt or placed.
    if (names.worldPath(0).isEmpty())
        return {{QStringLiteral("world file"), QString(), names.slicePath(0),
                 QStringLiteral("slices of the format '") + names.extension + QStringLiteral("' have no world file"), 0}};
    std::vector<StepFailure> failures;
    // Row-major order rebuilds the left and upper neighbours before any slice that reads them.
    for (int32_t row = 0; row < grid.rows; ++row) {
        for (int32_t column = 0; column < grid.columns; ++column) {
            const SlicePlacement slice = grid.place(column, row);
            const QString path = names.slicePath(slice.number);
            if (!QFileInfo::exists(path)) {
                failures.push_back({QStringLiteral("slice"), QString(), path, QStringLiteral("the slice is missing"), 0});
                // A missing slice is recorded, and the other slices still go on.
                continue;
            }
            const QStringList args = EdgeRebuildArgs(grid, slice, names);
            if (!args.isEmpty()) {
                const MagickResult r = MagickConvert(args);
                if (ConvertFailed(r))
                    failures.push_back(magickFailure(QStringLiteral("edge rebuild"), QString(), path, r));
            }
            // The world file is placed whether or not the rebuild above succeeded; both failures
            // are collected.
            if (auto failure = PlaceSlice(grid, slice, names, source, publication))
                failures.push_back(*failure);
        }
    }
    return failures;
}

} // namespace zr
