// Folders and markers first, then the engine the request names, then the result
// and its message.
#include "Splitters.h"

#include "platform/FileSystem.h"
#include "shell/run/Publication.h"
#include "platform/TextFile.h"
#include "shell/PathHelpers.h"
#include "tiling/base/CutJob.h"
#include "tiling/base/RunLog.h"
#include "tiling/pyramid/CutInMemory.h"
#include "tiling/reference/ArgumentListCutter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>

namespace zr {

namespace {

const QString kBlankLine = QStringLiteral(" ");

QString Absolute(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The folders a cut needs before it may begin, and the markers that say
// what the pyramid holds. The first folder that cannot be made stops the
// rest: what comes after lies in it or is cut into it. The markers take their
// place only once the cut succeeded, so a failed cut leaves an earlier
// pyramid's markers, and the KML read through them, as they were.
struct PyramidSetup {
    explicit PyramidSetup(RunLog& runLog) : log(runLog) {}

    RunLog& log;
    bool failed = false;
    std::vector<PyramidMarker> markers;
    // A pyramid of an earlier run lies under the base: its format marker is
    // there, and this run (a slicer's pass that cut it) did not put it there.
    bool earlier = false;

    void findEarlier(const QString& base)
    {
        const QString marker = FindFileNoCase(base, QStringLiteral("Tgroup1.txt"));
        earlier = !marker.isEmpty() && !log.publication().placedByRun(marker);
    }

    void fail(StepFailure failure)
    {
        log.fail(std::move(failure));
        failed = true;
    }
};

// One level, and only when missing: a missing parent is a failure, not
// something to make on the way.
void MakeFolder(const QString& path, PyramidSetup& setup)
{
    if (setup.failed || DirExists(path))
        return;
    QString reason;
    if (!MakeOneFolder(path, &reason))
        setup.fail({QStringLiteral("folder"), QString(), path, reason, 0});
}

// A folder where the marker belongs could never take it: that stops the cut
// before it begins, as a folder that cannot be made does.
void WriteMarker(const QString& path, const QString& line, PyramidSetup& setup)
{
    if (setup.failed)
        return;
    if (QFileInfo(path).isDir()) {
        setup.fail({QStringLiteral("marker"), QString(), path, SystemReason(EISDIR), 0});
        return;
    }
    setup.markers.push_back({path, line});
}

QString Kml(const QString& folder)
{
    return JoinPath(folder, QStringLiteral("kml"));
}

// A level below the base: its folder, its kml folder and its one-blank marker.
void MakeLevel(const QString& folder, const QString& markerName, PyramidSetup& setup)
{
    MakeFolder(folder, setup);
    MakeFolder(Kml(folder), setup);
    WriteMarker(JoinPath(folder, markerName), kBlankLine, setup);
}

std::vector<SplitSource> SourcesToCut(const SplitRequest& request)
{
    std::vector<SplitSource> sources = request.sources;
    // A single-image run leaves its loop after the first pass.
    if (request.singleImage && sources.size() > 1)
        sources.resize(1);
    for (SplitSource& s : sources)
        s.path = Absolute(s.path);
    return sources;
}

// "Transforming image 2 of 5 ... "; the 4096 stage writes no blank before the dots.
QString Progress(size_t i, size_t count, bool blank = true)
{
    return QStringLiteral("Transforming image %1 of %2%3... ").arg(i + 1).arg(count).arg(blank ? QStringLiteral(" ") : QString());
}

// The base of a 1024 or 2048 pyramid: made only for a single image (a tiles
// folder exists already), its kml and Tgroup1 folders, and the format marker.
void MakeBase(const PyramidFolders& f, const SplitRequest& request, PyramidSetup& setup)
{
    setup.findEarlier(f.base);
    if (request.singleImage)
        MakeFolder(f.base, setup);
    MakeFolder(Kml(f.base), setup);
    MakeFolder(f.tgroup1, setup);
    WriteMarker(JoinPath(f.base, QStringLiteral("Tgroup1.txt")), request.options.imageFormat(), setup);
}

// The folders and markers of a pyramid below its base, in the order each
// cutter makes them (the 4096 cutter's own single-image marker aside).
void MakePyramid(SizeClass cls, const PyramidFolders& f, const SplitRequest& request, PyramidSetup& setup)
{
    switch (cls) {
    case SizeClass::Class1024:
        MakeBase(f, request, setup);
        MakeLevel(f.sgroup1, QStringLiteral("Sgroup1.txt"), setup);
        break;
    case SizeClass::Class2048:
        MakeBase(f, request, setup);
        MakeLevel(f.sgroup2, QStringLiteral("Sgroup2.txt"), setup);
        MakeLevel(f.sgroup1, QStringLiteral("Sgroup1.txt"), setup);
        break;
    case SizeClass::Class4096:
        setup.findEarlier(f.base);
        MakeLevel(f.tgroup2, QStringLiteral("Tgroup2.txt"), setup);
        MakeFolder(f.tgroup1, setup);
        MakeFolder(Kml(f.tgroup1), setup);
        // The format the images really get, after the switch to PNG for a transparent colour.
        WriteMarker(JoinPath(f.base, QStringLiteral("Tgroup1.txt")), request.options.imageFormat(), setup);
        MakeLevel(f.sgroup2, QStringLiteral("Sgroup2.txt"), setup);
        MakeLevel(f.sgroup1, QStringLiteral("Sgroup1.txt"), setup);
        break;
    case SizeClass::LargeImage:
        break;
    }
}

// Drops the sources whose pyramid is on disk already, with their texts.
CutJob WithoutCut(const CutJob& job, const std::vector<CutPyramid>& done)
{
    if (done.empty())
        return job;
    CutJob rest = job;
    rest.sources.clear();
    rest.sourceTexts.clear();
    rest.partTexts.clear();
    for (size_t i = 0; i < job.sources.size(); ++i) {
        const SplitSource& s = job.sources[i];
        const bool cut = std::any_of(done.begin(), done.end(), [&](const CutPyramid& c) {
            return c.matches(s.path, job.cls, job.folders.base, job.options, job.levelOne);
        });
        if (cut)
            continue;
        rest.sources.push_back(s);
        if (i < size_t(job.sourceTexts.size()))
            rest.sourceTexts << job.sourceTexts[qsizetype(i)];
        if (job.partTexts.size() >= qsizetype(16 * job.sources.size()))
            rest.partTexts << job.partTexts.mid(qsizetype(16 * i), 16);
    }
    return rest;
}

CutJob JobFor(SizeClass cls, const SplitRequest& request, const QString& base)
{
    CutJob job;
    job.cls = cls;
    job.folders = FoldersOf(cls, base);
    job.sources = SourcesToCut(request);
    job.options = request.options;
    return job;
}

void Cut(const CutJob& all, const SplitRequest& request, RunLog& log)
{
    const CutJob job = WithoutCut(all, request.alreadyCut);
    if (job.sources.empty())
        return;
    if (request.engine == CutEngine::ArgumentLists)
        CutWithArgumentLists(job, log);
    else
        CutInMemory(job, log, request.workers);
}

// A cut whose folders or markers failed cut nothing and hands over to no
// writer: its one failure says why. A cut with any failure is a failed run:
// what it replaced so far goes back, and it replaces nothing more.
SplitResult Finish(const CutJob& job, RunLog& log, KmlWriterChoice writer, const PyramidSetup& setup)
{
    Publication& publication = log.publication();
    if (!setup.failed && log.failures.empty()) {
        if (auto failure = WritePyramidMarkers(setup.markers, publication))
            log.fail(std::move(*failure));
    }
    SplitResult r;
    if (!log.failures.empty()) {
        publication.fail();
        r.keptText = publication.noKmlWrittenText(setup.earlier);
        r.folderKeptText = publication.noKmlWrittenText(setup.earlier, true);
        const QStringList newSources = publication.newSources();
        for (const SplitSource& s : job.sources) {
            if (newSources.contains(s.path))
                r.newSources << s.path;
        }
    }
    r.fileext = job.sources.empty() || setup.failed ? QString() : job.sources.back().fileExt;
    r.combo2Text = job.options.imageFormat();
    r.pyramidFormat = job.options.imageFormat();
    r.statusTexts = log.texts;
    r.failures = std::move(log.failures);
    r.stoppedBeforeCut = setup.failed;
    r.nextWriter = setup.failed ? KmlWriterChoice::None : writer;
    if (!setup.failed) {
        for (const SplitSource& s : job.sources) {
            for (const PlannedImage& im : PlanPyramid(job.cls, job.folders.base, s.baseName, job.options, job.levelOne)) {
                ++r.treeImages;
                if (!QFileInfo(im.path).isFile())
                    ++r.missingImages;
                else if (publication.earlierKeptAt(im.path))
                    ++r.earlierImages;
            }
        }
    }
    log.end();
    return r;
}

} // namespace

bool CutPyramid::matches(const QString& sourcePath, SizeClass c, const QString& pyramidBase,
                         const OutputOptions& o, bool withLevelOne) const
{
    if (c != cls || pyramidBase != base || withLevelOne != levelOne || o != options || sourcePath != path)
        return false;
    // The file must still be the one the pyramid was cut from.
    const QFileInfo now(path);
    return now.exists() && now.size() == size && now.lastModified() == modified;
}

CutPyramid CutPyramidOf(const QString& path, SizeClass cls, const QString& base, const OutputOptions& options)
{
    const QFileInfo info(path);
    return {Absolute(path), cls, Absolute(base), options, true, info.size(), info.lastModified()};
}

QStringList SourceProgressTexts(SizeClass cls, size_t count, bool singleImage)
{
    QStringList texts;
    for (size_t i = 0; i < count; ++i) {
        if (cls == SizeClass::Class4096)
            texts << (singleImage ? Progress(0, 1) : Progress(i, count, false));
        else
            texts << Progress(i, singleImage ? 1 : count);
    }
    return texts;
}

QStringList PartProgressTexts(size_t sources)
{
    QStringList texts;
    for (size_t k = 0; k < 16 * sources; ++k)
        texts << Progress(k, 16 * sources);
    return texts;
}

PyramidSetupResult MakePyramidFolders(SizeClass cls, const QString& base, const OutputOptions& options)
{
    const SplitCallbacks none;
    RunLog log(none);
    PyramidSetup setup(log);
    SplitRequest request;
    request.options = options;
    MakePyramid(cls, FoldersOf(cls, Absolute(base)), request, setup);
    if (!log.failures.empty())
        return {log.failures.front(), {}};
    return {std::nullopt, std::move(setup.markers)};
}

std::optional<StepFailure> StagePyramidMarkers(const std::vector<PyramidMarker>& markers,
                                               std::vector<Publication::StagedTarget>& staged, Publication& publication)
{
    const qsizetype before = qsizetype(staged.size());
    for (const PyramidMarker& m : markers) {
        const QString hidden = publication.stage(m.path);
        QString error;
        if (!WriteTextLinesDirect(hidden, {m.line}, &error)) {
            publication.discard(hidden);
            for (auto it = staged.begin() + before; it != staged.end(); ++it)
                publication.discard(it->first);
            staged.erase(staged.begin() + before, staged.end());
            return StepFailure{QStringLiteral("marker"), QString(), m.path,
                               error.isEmpty() ? QStringLiteral("the file could not be written") : error, 0};
        }
        staged.push_back({hidden, m.path});
    }
    return std::nullopt;
}

std::optional<StepFailure> WritePyramidMarkers(const std::vector<PyramidMarker>& markers, Publication& publication)
{
    std::vector<Publication::StagedTarget> staged;
    if (auto failure = StagePyramidMarkers(markers, staged, publication))
        return failure;
    const Publication::Placed placed = publication.placeGroup(staged);
    if (placed.error)
        return StepFailure{QStringLiteral("marker"), QString(), placed.failedTarget, *placed.error, 0};
    return std::nullopt;
}

QString StoppedBeforeCutMessage(const StepFailure& failure)
{
    const QString what = failure.step == QLatin1String("folder") ? QStringLiteral("The folder %1 could not be made: %2.")
        : failure.step == QLatin1String("root") ? QStringLiteral("The root KML file %1 could not be set aside: %2.")
                                                : QStringLiteral("The file %1 could not be written: %2.");
    return what.arg(failure.target, failure.reason)
        + QStringLiteral(" Nothing was cut and no KML file was written.");
}

QString CutFailedMessage(const SplitResult& result, CutScope scope)
{
    // What failed is counted by image: the steps of one image that could
    // not be cut (an unreadable source fails each step that reads it) are one
    // failure. Steps of no image (a crop left behind) are counted as steps.
    QStringList failed;
    int otherSteps = 0;
    for (const StepFailure& f : result.failures) {
        if (f.source.isEmpty())
            ++otherSteps;
        else if (!failed.contains(f.source))
            failed << f.source;
    }
    QStringList what;
    if (!failed.isEmpty())
        what << (failed.size() == 1 ? QStringLiteral("1 image could not be cut")
                                    : QStringLiteral("%1 images could not be cut").arg(failed.size()));
    if (otherSteps > 0)
        what << QStringLiteral("%1 %2 of the cut failed")
                    .arg(otherSteps)
                    .arg(otherSteps == 1 ? (failed.isEmpty() ? QStringLiteral("step") : QStringLiteral("other step"))
                                         : (failed.isEmpty() ? QStringLiteral("steps") : QStringLiteral("other steps")));
    QString text = what.join(QStringLiteral(", and "));
    // Where every image is on disk (the earlier run's, put back), none is missing.
    text += result.missingImages > 0 ? QStringLiteral(", so %1 of the %2 tile images are missing.")
                                           .arg(result.missingImages)
                                           .arg(result.treeImages)
                                     : QStringLiteral(".");
    if (result.earlierImages > 0)
        text += QStringLiteral(" %1 tile images this run did not put in place are those of an earlier run, left as "
                               "they were.")
                    .arg(result.earlierImages);
    if (failed.size() > 1)
        text += QStringLiteral(" The images that could not be cut are %1.").arg(failed.join(QStringLiteral(", ")));
    if (!result.newSources.isEmpty())
        text += QStringLiteral(" What this run made of %1 stands where nothing stood before; no KML file links it.")
                    .arg(result.newSources.join(QStringLiteral(", ")));
    // Under a master whose other folders got theirs, only this folder's KML
    // files were not written.
    const QString& kept = scope == CutScope::ListedFolder ? result.folderKeptText : result.keptText;
    return text + kept + FirstFailureSentence(QStringLiteral("cut"), result.failures);
}

QString CutFailureMessage(const SplitResult& result, CutScope scope)
{
    if (result.ok())
        return QString();
    return result.stoppedBeforeCut ? StoppedBeforeCutMessage(*result.firstFailure())
                                   : CutFailedMessage(result, scope);
}

KmlWriterChoice WriterForClasses(const SizeClassFlags& classes)
{
    if (classes.class4096)
        return KmlWriterChoice::Make4096;
    if (classes.class2048)
        return KmlWriterChoice::Make2048;
    if (classes.class1024)
        return KmlWriterChoice::Make1024;
    return KmlWriterChoice::None;
}

KmlWriterChoice WriterAfterCut(SizeClass cls, const SizeClassFlags& classes)
{
    return cls == SizeClass::Class2048 ? KmlWriterChoice::Make2048 : WriterForClasses(classes);
}

SplitResult Split1024(const SplitRequest& request, const SplitCallbacks& callbacks)
{
    RunLog log(callbacks);
    PyramidSetup setup(log);
    CutJob job = JobFor(SizeClass::Class1024, request, Absolute(request.base));
    const PyramidFolders& f = job.folders;
    MakePyramid(SizeClass::Class1024, f, request, setup);

    if (!setup.failed) {
        job.sourceTexts = SourceProgressTexts(SizeClass::Class1024, job.sources.size(), request.singleImage);
        Cut(job, request, log);
    }

    SplitResult r = Finish(job, log, WriterAfterCut(SizeClass::Class1024, request.classes), setup);
    r.fields.Sgroup1Path = f.sgroup1;
    r.fields.Sgroup2Path = f.sgroup2;
    if (!job.sources.empty() && !setup.failed) {
        r.fields.Level1024Name = job.sources.back().baseName;
        r.fields.PieceSize = 512;
    }
    return r;
}

SplitResult Split2048(const SplitRequest& request, const SplitCallbacks& callbacks)
{
    RunLog log(callbacks);
    PyramidSetup setup(log);
    CutJob job = JobFor(SizeClass::Class2048, request, Absolute(request.base));
    job.levelOne = request.classes.class2048;
    const PyramidFolders& f = job.folders;
    MakePyramid(SizeClass::Class2048, f, request, setup);

    if (!setup.failed) {
        job.sourceTexts = SourceProgressTexts(SizeClass::Class2048, job.sources.size(), request.singleImage);
        Cut(job, request, log);
    }

    SplitResult r = Finish(job, log, WriterAfterCut(SizeClass::Class2048, request.classes), setup);
    r.fields.Level1024Path = f.tgroup1;
    r.fields.Sgroup1Path = f.sgroup1;
    r.fields.Sgroup2Path = f.sgroup2;
    if (!job.sources.empty() && !setup.failed) {
        r.fields.Level2048Name = job.sources.back().baseName;
        r.fields.PieceSize = 1024;
    }
    return r;
}

SplitResult Split4096(const SplitRequest& request, const SplitCallbacks& callbacks)
{
    RunLog log(callbacks);
    PyramidSetup setup(log);
    CutJob job = JobFor(SizeClass::Class4096, request, Absolute(request.base));
    const PyramidFolders& f = job.folders;
    if (request.singleImage && !job.sources.empty()) {
        // Its presence says the image's folder was made once already.
        const QString marker = job.sources.front().baseName + QStringLiteral(".txt");
        if (FindFileNoCase(f.base, marker).isEmpty()) {
            MakeFolder(f.base, setup);
            WriteMarker(JoinPath(f.base, marker), kBlankLine, setup);
        }
    }
    MakePyramid(SizeClass::Class4096, f, request, setup);

    const size_t n = setup.failed ? 0 : job.sources.size();
    job.sourceTexts = SourceProgressTexts(SizeClass::Class4096, n, request.singleImage);
    job.partTexts = PartProgressTexts(n);
    if (!setup.failed)
        Cut(job, request, log);

    SplitResult r = Finish(job, log, WriterAfterCut(SizeClass::Class4096, request.classes), setup);
    r.fields.Level4096Path = f.base;
    r.fields.Level2048Path = f.tgroup2;
    r.fields.Level1024Path = f.tgroup1;
    r.fields.Sgroup1Path = f.sgroup1;
    r.fields.Sgroup2Path = f.sgroup2;
    if (n > 0) {
        const QString last = job.sources.back().baseName;
        r.fields.Level4096Name = last;
        r.fields.Level2048Name = last + QStringLiteral("_3");
        r.fields.Level1024Name = last + QStringLiteral("_3_3");
        r.fields.PieceSize = 512;
    }
    return r;
}

} // namespace zr
