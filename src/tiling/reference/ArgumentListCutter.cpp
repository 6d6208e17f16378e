// The argument-list reference engine: one convert per step, from file to file,
// each image reduced straight from its part of the source. It writes the same
// files as the grid engine (pyramid/).
#include "ArgumentListCutter.h"

#include "platform/Magick.h"
#include "shell/PathHelpers.h"
#include "tiling/base/ImageNames.h"
#include "tiling/reference/MagickSteps.h"
#include "tiling/sources/SourceClaims.h"
#include "tiling/sources/SourceDamage.h"

#include <QFile>
#include <map>

namespace zr {

namespace {

// Four crops, each edge x edge.
bool AllSquares(const QStringList& crops, int edge)
{
    if (crops.size() != 4)
        return false;
    QStringList inputs;
    for (const QString& c : crops)
        inputs << SourceInput(c);
    const MagickResult r = MagickIdentify(QStringList{QStringLiteral("-ping"), QStringLiteral("-format"),
                                                      QStringLiteral("%wx%h;")} + inputs);
    const QString one = QStringLiteral("%1x%1;").arg(edge);
    return r.ok && r.output == one + one + one + one;
}

// Runs the steps of one job and records what fails. A step whose input was
// never made is not run: the step that should have made it has failed
// already and is counted once.
class StepRunner {
public:
    StepRunner(const CutJob& job, RunLog& log)
        : log_(log), o_(job.options)
    {
    }

    // Cuts input into four crops of edge pixels; their paths in scene order,
    // or none when the step failed or the input is not 2 x edge square.
    QStringList crop(const QString& source, const QString& input, int edge, const QString& folder,
                     const QString& name)
    {
        // The crops are the program's own: a failure names the image they are cut from.
        const QString& target = source;
        if (refusedClaim(QStringLiteral("CropStep"), source, input, target))
            return {};
        const MagickResult r = MagickConvert(CropStep(input, o_, edge, folder, name));
        QStringList made;
        for (int k = 0;; ++k) {
            const QString path = CropPath(folder, name + QStringLiteral("_%1").arg(k));
            if (!QFile::exists(path))
                break;
            made << path;
        }
        if (ConvertFailed(r)) {
            remove(made);
            log_.fail({QStringLiteral("CropStep"), source, target, r.reason, r.severity});
            return {};
        }
        if (!AllSquares(made, edge)) {
            remove(made);
            log_.fail({QStringLiteral("CropStep"), source, target,
                       QStringLiteral("the image is not %1 x %1 pixels").arg(2 * edge), 0});
            return {};
        }
        return made;
    }

    // The one step that reads the source itself besides its crop: what a
    // failed step wrote (grey where a damaged source ends) does not stay.
    // The image of an earlier run under its name waits aside in the run's
    // publication, and comes back as the run fails.
    void overview(const QString& source, const QString& input, const QString& folder, const QString& name)
    {
        const QString target = FinalImagePath(folder, name, o_);
        if (refusedClaim(QStringLiteral("OverviewStep"), source, input, target))
            return;
        if (!run(QStringLiteral("OverviewStep"), source, OverviewStep(input, o_, folder, name), target))
            QFile::remove(target);
    }

    void cropOverview(const QString& source, const QString& input, const QString& folder,
                      const QString& name)
    {
        run(QStringLiteral("CropOverviewStep"), source, CropOverviewStep(input, o_, folder, name),
            FinalImagePath(folder, name, o_));
    }

    void tiles(const QString& source, const QString& input, const QString& folder, const QString& name,
               TransparencyPlace place)
    {
        // The step makes four tiles; a failure names the first.
        run(QStringLiteral("TileStep"), source, TileStep(input, o_, folder, name, place),
            JoinPath(folder, name + QStringLiteral("_0.") + o_.imageFormat()));
    }

    void remove(const QStringList& crops)
    {
        for (const QString& c : crops) {
            if (!RemoveCrop(c))
                log_.fail({QStringLiteral("crop"), QString(), c, QStringLiteral("the crop could not be removed"), 0});
        }
    }

private:
    // A step that reads the source itself reads it whole into ImageMagick's
    // cache: a claim the file cannot hold fails the step before it starts.
    bool refusedClaim(const QString& step, const QString& source, const QString& input, const QString& target)
    {
        if (input != SourceInput(source))
            return false;
        auto known = claims_.find(source);
        if (known == claims_.end())
            known = claims_.emplace(source, ClaimBeyondFile(source)).first;
        if (!known->second)
            return false;
        log_.fail({step, source, target, known->second->reason, known->second->severity});
        return true;
    }

    bool run(const QString& step, const QString& source, const QStringList& args, const QString& target)
    {
        const MagickResult r = MagickConvert(args);
        if (!ConvertFailed(r))
            return true;
        log_.fail({step, source, target, r.reason, r.severity});
        return false;
    }

    RunLog& log_;
    const OutputOptions& o_;
    std::map<QString, std::optional<ImageError>> claims_;
};

QString Child(const QString& name, int digit)
{
    return name + QStringLiteral("_%1").arg(digit);
}

// The steps of a source write in place, from the first on: the earlier
// images of its names wait aside in the run's publication, and come back if
// the run fails. In a run that has failed already, a source with earlier
// images is not cut at all; one that fails fails the run at its end, before
// the next source asks.
bool MayCut(const CutJob& job, const SplitSource& s, RunLog& log)
{
    QStringList targets;
    for (const PlannedImage& im : PlanPyramid(job.cls, job.folders.base, s.baseName, job.options, job.levelOne))
        targets << im.path;
    const Publication::Cleared cleared = log.publication().clearForWriting(targets, s.path);
    if (cleared.error)
        log.fail({QStringLiteral("folder"), s.path, job.folders.base, *cleared.error, 0});
    return !cleared.error && !cleared.withheld;
}

// A source with a failed step fails the run before the next source asks:
// the earlier images under its names come back.
void EndSource(RunLog& log, size_t failuresBefore)
{
    if (log.failures.size() > failuresBefore)
        log.publication().fail();
}

void Cut1024(const CutJob& job, RunLog& log, StepRunner& steps)
{
    const PyramidFolders& f = job.folders;
    const QString crops = JoinPath(f.sgroup1, QStringLiteral("kml"));
    for (size_t i = 0; i < job.sources.size(); ++i) {
        const SplitSource& s = job.sources[i];
        log.status(job.sourceTexts[int(i)]);
        if (!MayCut(job, s, log))
            continue;
        const size_t failuresBefore = log.failures.size();
        const QStringList quarters = steps.crop(s.path, SourceInput(s.path), 512, crops, s.baseName);
        steps.overview(s.path, SourceInput(s.path), f.sgroup1, s.baseName);
        for (int k = 0; k < quarters.size(); ++k)
            steps.cropOverview(s.path, SourceInput(quarters[k]), f.sgroup1, Child(s.baseName, k));
        for (int m = 0; m < quarters.size(); ++m)
            steps.tiles(s.path, SourceInput(quarters[m]), f.sgroup2, Child(s.baseName, m), TransparencyPlace::AfterQuality);
        steps.remove(quarters);
        EndSource(log, failuresBefore);
        log.yield();
    }
}

void Cut2048(const CutJob& job, RunLog& log, StepRunner& steps)
{
    const PyramidFolders& f = job.folders;
    const QString quarterFolder = JoinPath(f.base, QStringLiteral("kml"));
    const QString pieceFolder = JoinPath(f.sgroup1, QStringLiteral("kml"));
    for (size_t i = 0; i < job.sources.size(); ++i) {
        const SplitSource& s = job.sources[i];
        log.status(job.sourceTexts[int(i)]);
        if (!MayCut(job, s, log))
            continue;
        const size_t failuresBefore = log.failures.size();
        const QStringList quarters = steps.crop(s.path, SourceInput(s.path), 1024, quarterFolder, s.baseName);
        if (job.levelOne)
            steps.overview(s.path, SourceInput(s.path), f.tgroup1, s.baseName);
        for (int a = 0; a < quarters.size(); ++a) {
            const QString qa = Child(s.baseName, a);
            steps.cropOverview(s.path, SourceInput(quarters[a]), f.sgroup1, qa);
            const QStringList pieces = steps.crop(s.path, SourceInput(quarters[a]), 512, pieceFolder, qa);
            for (int b = 0; b < pieces.size(); ++b) {
                steps.cropOverview(s.path, SourceInput(pieces[b]), f.sgroup1, Child(qa, b));
                steps.tiles(s.path, SourceInput(pieces[b]), f.sgroup2, Child(qa, b), TransparencyPlace::BeforeQuality);
                steps.remove({pieces[b]});
            }
        }
        steps.remove(quarters);
        EndSource(log, failuresBefore);
        log.yield();
    }
}

void Cut4096(const CutJob& job, RunLog& log, StepRunner& steps)
{
    const PyramidFolders& f = job.folders;
    const QString halfFolder = JoinPath(f.tgroup2, QStringLiteral("kml"));
    const QString pieceFolder = JoinPath(f.sgroup1, QStringLiteral("kml"));
    // The 1024 parts wait in Tgroup1 for the second stage.
    struct Part {
        size_t source;
        QString path, name;
        int text;
    };
    std::vector<Part> parts;
    // A source cleared while the run stood has its earlier images back once
    // the run fails: its second stage then writes nothing over them.
    std::vector<bool> clearedWhole(job.sources.size(), false);
    for (size_t i = 0; i < job.sources.size(); ++i) {
        const SplitSource& s = job.sources[i];
        log.status(job.sourceTexts[int(i)]);
        const bool whole = !log.publication().failed();
        if (!MayCut(job, s, log))
            continue;
        clearedWhole[i] = whole;
        const size_t failuresBefore = log.failures.size();
        const QStringList halves = steps.crop(s.path, SourceInput(s.path), 2048, halfFolder, s.baseName);
        steps.overview(s.path, SourceInput(s.path), f.tgroup2, s.baseName);
        log.yield();
        for (int a = 0; a < halves.size(); ++a) {
            const QString na = Child(s.baseName, a);
            const QStringList quarters = steps.crop(s.path, SourceInput(halves[a]), 1024, f.tgroup1, na);
            for (int b = 0; b < quarters.size(); ++b)
                parts.push_back({i, quarters[b], Child(na, b), int(i) * 16 + a * 4 + b});
            steps.overview(s.path, SourceInput(halves[a]), f.tgroup2, na);
            steps.remove({halves[a]});
            log.yield();
        }
        EndSource(log, failuresBefore);
    }
    for (const Part& p : parts) {
        const QString& source = job.sources[p.source].path;
        log.status(job.partTexts[p.text]);
        if (clearedWhole[p.source] && log.publication().failed()) {
            steps.remove({p.path});
            continue;
        }
        const size_t failuresBefore = log.failures.size();
        const QStringList pieces = steps.crop(source, SourceInput(p.path), 512, pieceFolder, p.name);
        steps.overview(source, SourceInput(p.path), f.sgroup1, p.name);
        for (int c = 0; c < pieces.size(); ++c)
            steps.cropOverview(source, SourceInput(pieces[c]), f.sgroup1, Child(p.name, c));
        for (int c = 0; c < pieces.size(); ++c)
            steps.tiles(source, SourceInput(pieces[c]), f.sgroup2, Child(p.name, c), TransparencyPlace::AfterQuality);
        steps.remove(pieces);
        steps.remove({p.path});
        EndSource(log, failuresBefore);
        log.yield();
    }
}

} // namespace

void CutWithArgumentLists(const CutJob& job, RunLog& log)
{
    StepRunner steps(job, log);
    switch (job.cls) {
    case SizeClass::Class1024: Cut1024(job, log, steps); break;
    case SizeClass::Class2048: Cut2048(job, log, steps); break;
    case SizeClass::Class4096: Cut4096(job, log, steps); break;
    case SizeClass::LargeImage: break;
    }
    // The converts wrote over earlier images in place: on disk, with their
    // permissions, before the run's end is published.
    if (const std::optional<FlushFailure> failure = log.publication().flushWrittenInPlace())
        log.fail({QStringLiteral("flush"), QString(), failure->file, failure->what(), 0});
}

} // namespace zr
