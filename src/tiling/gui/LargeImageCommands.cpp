// Large images: the ImageMagick slicer, Gen world F (full-size edge slices
// and slice world files) and the decoder slicer for MrSID and JPEG 2000.
// An image run ends in a Transform run over the slice folder.
#include "shell/gui/MainWindow.h"

#include "imagery/MrSidProbe.h"
#include "imagery/WorldFile.h"
#include "kml/SuperOverlayWriter.h"
#include "platform/EventPump.h"
#include "platform/FileSystem.h"
#include "platform/NumberText.h"
#include "platform/Prompt.h"
#include "shell/PathHelpers.h"
#include "tiling/Splitters.h"
#include "tiling/slices/DecoderSlices.h"
#include "tiling/slices/LargeImageCut.h"
#include "tiling/slices/SliceSteps.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>

namespace zr {

namespace {

const QString kTooSmallToSlice = QStringLiteral(
    "This image is too small to be sliced, the image has to be at least (1024x1024 pixels)");

// The system's reason goes into the message when the folder cannot be made.
bool makeFolder(const QString& folder, QString* reason)
{
    return DirExists(folder) || MakeOneFolder(folder, reason);
}

// How much of the slice folder a failed cut leaves: the slices of the grid
// that are missing, and those an earlier run made that this one did not
// replace (a cut that failed as a whole writes none of its own).
QString SlicesLeft(const SliceGrid& grid, const SliceNaming& names, const std::vector<StepFailure>& failures,
                   const Publication& run)
{
    const bool none = failures.size() == 1 && failures.front().step == QLatin1String("crop");
    int missing = 0, earlier = 0;
    for (int32_t k = 0; k < grid.count(); ++k) {
        const QString slice = names.slicePath(k);
        const bool failed = none || std::any_of(failures.begin(), failures.end(), [&](const StepFailure& f) {
            return f.target == slice;
        });
        if (!QFileInfo::exists(slice))
            ++missing;
        else if (failed && run.earlierKeptAt(slice))
            ++earlier;
    }
    QString text = missing > 0 ? QStringLiteral(" %1 of the %2 slices are missing.").arg(missing).arg(grid.count())
                               : QString();
    if (earlier > 0)
        text += QStringLiteral(" %1 slices this run could not make are those of an earlier run, left as they were.")
                    .arg(earlier);
    return text;
}

// Slices an earlier run made of the image stand under their names.
bool EarlierSlices(const QStringList& slices, const Publication& run)
{
    return std::any_of(slices.begin(), slices.end(),
                       [&](const QString& slice) { return QFileInfo::exists(slice) && run.earlierKeptAt(slice); });
}

QStringList SlicesOf(const SliceGrid& grid, const SliceNaming& names)
{
    QStringList slices;
    for (int32_t k = 0; k < grid.count(); ++k)
        slices << names.slicePath(k);
    return slices;
}

} // namespace

QString MainWindow::sliceFailed(const QString& cause)
{
    tellFailure(QStringLiteral("Slicing failed: the large image was not transformed..."),
                QStringLiteral("The large image was not transformed: ") + cause);
    return cause;
}

QString MainWindow::sliceStepsFailed(const std::vector<StepFailure>& failures, const QString& told)
{
    // What is left comes before the first failure's text, which ends with
    // whatever reason the system gave.
    const QString steps = failures.size() == 1 ? QStringLiteral("1 step of the slicing failed.")
                                               : QStringLiteral("%1 steps of the slicing failed.").arg(failures.size());
    return sliceFailed(steps + told + FirstFailureSentence(QStringLiteral("slicing"), failures));
}

// A failure that escapes a slicer's run is shown as every such failure is,
// and is the tree's outcome.
MainWindow::TreeOutcome MainWindow::guardedTree(const std::function<TreeOutcome()>& body)
{
    TreeOutcome outcome;
    const QString escaped = runGuarded([&] { outcome = body(); });
    if (!escaped.isEmpty())
        outcome = {QString(), escaped};
    return outcome;
}

void MainWindow::Command33_Click()
{
    guardedTree([this] { return sliceLargeImage(); });
}

MainWindow::TreeOutcome MainWindow::sliceLargeImage()
{
    RunScope scope(*this);
    // An image run's slices end in their tree: once they take their places,
    // a close lets it finish.
    std::optional<Publication::Tree> tree;
    if (isImageSliceRun())
        tree.emplace(publication());
    const double width = LeadingNumber(Label1->text());
    const double height = LeadingNumber(Label2->text());
    if (width < 1 || height < 1)
        return {QString(), sliceFailed(QStringLiteral("the size of the image '") + Largeimage->text()
                                       + QStringLiteral("' is not known."))};
    const SliceNaming names{LargeSliceFolder(projdir->text(), imagename->text()), imagename->text(),
                            frmOptions().largeTileFormat()};
    state_.SlicePattern = names.pattern();
    QString reason;
    if (!makeFolder(names.folder, &reason))
        return {QString(), sliceFailed(QStringLiteral("the folder '") + names.folder
                                       + QStringLiteral("' cannot be made: ") + reason + QLatin1Char('.'))};
    const int32_t t = SliceSizeFor(width, height);
    state_.SliceSize = t;
    // Slices nobody can place are not cut at all.
    QString worldFault;
    const std::optional<WorldFile> world = slicedImageWorldFile(&worldFault);
    if (!world)
        return {QString(), worldFault};
    const SliceGrid grid = *MakeSliceGrid(int64_t(width), int64_t(height), t);
    state_.PartialEdgeFlag = grid.partialEdgeFlag();
    // Only a run over the slices follows in an image run.
    std::vector<StepFailure> failures =
        cutLargeImage({Largeimage->text(), grid, names, *world}, isImageSliceRun());
    // A cut that was stopped placed nothing; once the slices are in, a
    // close waits for their tree's KML.
    stopPoint();
    platform_.events.pump();
    // The image's own folder then shows the image as it is now: slices
    // an earlier, other grid or format made go.
    if (failures.empty() && isImageSliceRun()) {
        QStringList kept;
        for (int32_t k = 0; k < grid.count(); ++k)
            kept << names.slicePath(k);
        for (const QString& stale : WithTheirPyramids(StaleSlices(names, grid.count()), kept)) {
            if (const std::optional<QString> error = publication().remove(stale))
                failures.push_back({QStringLiteral("stale slice"), QString(), stale, *error, 0});
        }
        if (!failures.empty())
            failRun();
    }
    if (!failures.empty())
        return {QString(), sliceStepsFailed(failures, SlicesLeft(grid, names, failures, publication())
                                                          + publication().noKmlWrittenText(
                                                              EarlierSlices(SlicesOf(grid, names), publication())))};
    if (isImageSliceRun())
        return endImageSlicing(names.folder, t, SlicerEnd::LargeImage);
    return {};
}

// The slicers' one cut. On the banded engine each slice's pyramid is cut in
// the same pass, as the run over the slice folder that follows would cut it
// with the options the window shows; that run then leaves those slices out.
std::vector<StepFailure> MainWindow::cutLargeImage(LargeImageCut cut, bool withPyramids)
{
    cut.engine = CutEngineFromEnvironment();
    if (cut.engine == CutEngine::InMemory && withPyramids) {
        cut.pyramids = outputOptions();
        cut.progress.status = [this](const QString& text) { setStatus(text); };
    }
    // The slices and their pyramids take their places under no root: those
    // a run over the slice folder writes go down first, and come back if the
    // run fails. The run's publication also says whether a close stops the cut.
    if (std::optional<StepFailure> failure = rootsDownIn(cut.names.folder, cut.image))
        return {*failure};
    cut.progress.publication = &publication();
    if (cut.engine == CutEngine::InMemory)
        cut.progress.yield = [this] { platform_.events.pump(); };
    const std::vector<StepFailure> failures = CutLargeImage(cut);
    if (failures.empty() && cut.pyramids) {
        const SizeClass cls = SliceClass(cut.grid.size);
        for (int32_t k = 0; k < cut.grid.count(); ++k)
            cutPyramids_.push_back(CutPyramidOf(cut.names.slicePath(k), cls, cut.names.folder, *cut.pyramids));
    }
    return failures;
}

std::optional<WorldFile> MainWindow::slicedImageWorldFile(QString* failure)
{
    const QString ext = FileExtension(Projectimage->text()).toLower();
    const QString world = FindWorldFile(projdir->text(), imagename->text(), ext);
    if (world.isEmpty()) {
        *failure = sliceFailed(QStringLiteral("its world file '")
                               + WorldFilePath(projdir->text(), imagename->text(), ext)
                               + QStringLiteral("' was not found."));
        return std::nullopt;
    }
    const WorldFileRead read = ReadWorldFile(world);
    if (!read.file) {
        const QString why = read.failure ? read.failure->description : read.error;
        *failure = sliceFailed(QStringLiteral("its world file '") + world + QStringLiteral("' cannot be used: ")
                               + why + QLatin1Char('.'));
        return std::nullopt;
    }
    // A pair image from a project file comes here unchecked.
    if (const auto fault = WorldFileBoxFault(*read.file, int64_t(LeadingNumber(Label2->text())))) {
        *failure = sliceFailed(QStringLiteral("its world file '") + world
                               + QStringLiteral("' does not place it on the globe: ") + *fault + QLatin1Char('.'));
        return std::nullopt;
    }
    return read.file;
}

bool MainWindow::isImageSliceRun() const
{
    return (state_.TilesDirMode == 0 && state_.MultiDirMode == 0) || Check6->isChecked();
}

void MainWindow::Command32_Click()
{
    RunScope scope(*this);
    std::optional<Publication::Tree> tree;
    if (isImageSliceRun())
        tree.emplace(publication());
    runGuarded([this] {
        const int32_t t = state_.SliceSize;
        if (t <= 0) {
            sliceFailed(QStringLiteral("the slice size is 0 (no image has been sliced)."));
            return;
        }
        const auto grid = MakeSliceGrid(int64_t(LeadingNumber(Label1->text())),
                                        int64_t(LeadingNumber(Label2->text())), t);
        if (!grid) {
            sliceFailed(QStringLiteral("the size of the sliced image is not known."));
            return;
        }
        state_.PartialEdgeFlag = grid->partialEdgeFlag();
        QString worldFault;
        const std::optional<WorldFile> world = slicedImageWorldFile(&worldFault);
        if (!world)
            return;

        const bool imageRun = isImageSliceRun();
        const SliceNaming names{imageRun ? LargeSliceFolder(projdir->text(), imagename->text())
                                         : TileClassFolder(projdir->text(), projname->text(), t),
                                imagename->text(),
                                Largeimage->text().isEmpty() ? QStringLiteral("jpg") : frmOptions().largeTileFormat()};
        std::vector<StepFailure> failures;
        if (std::optional<StepFailure> failure = rootsDownIn(names.folder, Largeimage->text()))
            failures.push_back(*failure);
        else
            failures = RebuildAndPlaceSlices(*grid, names, *world, publication());
        if (!failures.empty()) {
            failRun();
            sliceStepsFailed(failures,
                             publication().noKmlWrittenText(EarlierSlices(SlicesOf(*grid, names), publication())));
            return;
        }
        if (imageRun)
            endImageSlicing(names.folder, t, SlicerEnd::LargeImage);
    });
}

// The roots a run over a slice folder may write there go down with the
// first file the run puts in place; a root that cannot go down when the run
// has begun already is the slicing's failure.
std::optional<StepFailure> MainWindow::rootsDownIn(const QString& folder, const QString& image)
{
    for (const QString& root : SuperOverlayRootsIn(folder, projname->text())) {
        if (const std::optional<Publication::RootNotDown> notDown = publication().addRoot(root))
            return StepFailure{QStringLiteral("root"), image, root, notDown->reason, 0};
    }
    return std::nullopt;
}

// The slice folder of one image becomes the project's tiles folder, and a
// run of its own cuts it (the slicers cut most of it already) and writes its
// KML. The decoder's slicer leaves more of the window cleared.
MainWindow::TreeOutcome MainWindow::endImageSlicing(const QString& folder, int32_t sliceSize, SlicerEnd slicer)
{
    Projectimage->setText(QString());
    tilesdirr->setText(folder);
    if (sliceSize == 4096 || slicer == SlicerEnd::Decoder)
        state_.Level4096Path = folder;
    else if (sliceSize == 2048)
        state_.Level2048Path = folder;
    else
        state_.Level1024Path = folder;
    kmlpath->setText(folder);
    if (slicer == SlicerEnd::LargeImage) {
        state_.SizeClass4096 = 0;
        state_.SizeClass2048 = 0;
        state_.SizeClass1024 = 0;
        return transformSliceFolder(folder);
    }
    List1->clear();
    Check6->setChecked(false);
    projdir->setText(QString());
    imagename->setText(QString());
    state_.PartialEdgeFlag = QStringLiteral("0");
    Largeimage->setText(QString());
    if (getdirinfo(tilesdirr->text()) == 1)
        return runTransform();
    tilesdirr->setText(QString());
    kmlpath->setText(QString());
    disableRunCommands();
    mnuFileClose_Click();
    // What the slicer put in place has no tree over it: the run failed.
    failRun();
    return {QString(), QStringLiteral("its slice folder '%1' could not be opened as a tiles folder.").arg(folder)};
}

// The slices are a tiles folder now: check it, then cut it in a run of its
// own. In a pair run the pair box is unticked for that run without clearing
// the pair.
MainWindow::TreeOutcome MainWindow::transformSliceFolder(const QString& folder)
{
    if (getdirinfo(folder) == 0) {
        failRun();
        return {QString(), QStringLiteral("its slice folder '%1' could not be opened as a tiles folder.").arg(folder)};
    }
    if (!Check6->isChecked())
        return runTransform();
    state_.SkipCheck6Click = 1;
    Check6->setChecked(false);
    platform_.events.pump();
    const TreeOutcome outcome = runTransform();
    state_.SkipCheck6Click = 1;
    Check6->setChecked(true);
    platform_.events.pump();
    return outcome;
}

void MainWindow::Command3_Click()
{
    guardedTree([this] { return decodeLargeImage(); });
}

MainWindow::TreeOutcome MainWindow::decodeLargeImage()
{
    RunScope scope(*this);
    if (projname->text().isEmpty())
        projname->setText(QStringLiteral("MyProject"));
    const QString image = Projectimage->text();
    if (image.isEmpty())
        return {QString(), sliceFailed(QStringLiteral("no image is open."))};
    GetProjDir(image);
    for (int32_t t : {4096, 2048, 1024}) {
        const QString folder = TileClassFolder(projdir->text(), projname->text(), t);
        QString reason;
        if (!makeFolder(folder, &reason))
            return {QString(), sliceFailed(QStringLiteral("the folder '") + folder
                                           + QStringLiteral("' cannot be made: ") + reason + QLatin1Char('.'))};
    }

    const ProbeOutcome probe = ProbeMrSidImage(image, platform_.programDir, platform_.processes, platform_.events);
    switch (probe.fault) {
    case ProbeFault::None:
        break;
    case ProbeFault::NoImage:
        return {QString(), sliceFailed(QStringLiteral("the image '") + image + QStringLiteral("' does not exist."))};
    case ProbeFault::NoLog:
        return {QString(),
                sliceFailed(QStringLiteral("the decoder wrote no log for '") + image
                            + QStringLiteral("', so it cannot read the image (MrSID images cannot be decoded on this "
                                             "system)."))};
    case ProbeFault::NoSize:
        return {QString(), sliceFailed(QStringLiteral("the decoder's log gives no width and height for '") + image
                                       + QStringLiteral("'."))};
    }
    platform_.events.pump();
    const int32_t width = probe.size->width;
    const int32_t height = probe.size->height;
    if (width < 1024 && height < 1024) {
        failRun();
        // A folder's run names it once, in its report.
        if (!outerRunReports_)
            platform_.prompt.message(kTooSmallToSlice);
        return {QString(), kTooSmallToSlice};
    }

    const int32_t t = SliceSizeFor(width, height);
    state_.SliceSize = t;
    state_.SizeClass4096 = t == 4096 ? 1 : 0;
    state_.SizeClass2048 = t == 2048 ? 1 : 0;
    state_.SizeClass1024 = t == 1024 ? 1 : 0;
    const QString classFolder = TileClassFolder(projdir->text(), projname->text(), t);
    const auto grid = MakeSliceGrid(width, height, t);
    state_.PartialEdgeFlag = grid->partialEdgeFlag();

    const bool folderRun = state_.TilesDirMode != 0 || state_.MultiDirMode != 0;
    // An image run's slices end in their tree: once they take their places,
    // a close lets it finish.
    std::optional<Publication::Tree> tree;
    if (!folderRun)
        tree.emplace(publication());
    DecodeCallbacks callbacks;
    callbacks.progress = [this](int n, int total) {
        setStatus(QStringLiteral("Transforming image %1 of %2... ").arg(n).arg(total));
        platform_.events.pump();
    };
    callbacks.yield = [this] { platform_.events.pump(); };
    callbacks.stopRequested = [this] { return publication().stopNow(); };
    const DecodeOutcome decoded = DecodeSlices(platform_.programDir, image, classFolder, *grid,
                                               imagename->text(), platform_.processes, callbacks, &publication());
    platform_.events.pump();
    // A stopped decode put nothing in place.
    stopPoint();
    std::vector<StepFailure> failures = decoded.failures;
    if (failures.empty()) {
        // The slices take their places with the pyramids cut from them, under
        // no root: the roots a run over the class folder writes go down first.
        std::optional<OutputOptions> pyramids;
        SplitCallbacks progress;
        if (CutEngineFromEnvironment() == CutEngine::InMemory) {
            pyramids = outputOptions();
            progress.status = [this](const QString& text) { setStatus(text); };
            progress.yield = [this] { platform_.events.pump(); };
        }
        if (std::optional<StepFailure> failure = rootsDownIn(classFolder, image)) {
            DiscardDecoded(decoded.slices);
            failures.push_back(*failure);
        } else {
            failures = PlaceDecodedSlices(image, decoded.slices, classFolder, t, pyramids, progress, publication());
        }
        if (failures.empty() && pyramids) {
            for (const DecodedSlice& slice : decoded.slices)
                cutPyramids_.push_back(CutPyramidOf(slice.slice, SliceClass(t), classFolder, *pyramids));
        }
        // A cut that was stopped placed nothing; once the slices are in, a
        // close waits for their tree's KML in an image run.
        stopPoint();
        if (failures.empty()) {
            // The folder's run cuts the class folder once every image is in it.
            if (folderRun)
                return {};
            return endImageSlicing(classFolder, t, SlicerEnd::Decoder);
        }
    }
    failRun();
    // A folder run goes on with its other images.
    QStringList slices;
    for (const DecodeWindow& window : DecodeWindows(*grid, imagename->text()))
        slices << JoinPath(classFolder, window.fileName);
    const QString told = folderRun ? QString() : publication().noKmlWrittenText(EarlierSlices(slices, publication()));
    return {QString(), sliceStepsFailed(failures, told)};
}

} // namespace zr
