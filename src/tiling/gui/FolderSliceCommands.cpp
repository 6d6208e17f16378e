// Folder large-image slicing: every image of a tiles folder becomes exact
// squares in the folder's class folders (A 4096, B 2048, C 1024), copied
// when it is one already, sliced otherwise; Multiple then cuts the class
// folders and writes the master KML over them.
#include "shell/gui/MainWindow.h"

#include "imagery/FolderListing.h"
#include "kml/MasterKml.h"
#include "imagery/ImageMeasure.h"
#include "imagery/SizeClass.h"
#include "imagery/WorldFile.h"
#include "platform/EventPump.h"
#include "platform/FileSystem.h"
#include "platform/NumberText.h"
#include "platform/Prompt.h"
#include "shell/PathHelpers.h"
#include "shell/RunError.h"
#include "tiling/base/PyramidPlan.h"
#include "tiling/slices/FolderSlicing.h"
#include "tiling/slices/LargeImageCut.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScopeGuard>
#include <QSet>
#include <optional>
#include <utility>

namespace zr {

namespace {

bool isDecoderFormat(const QString& ext)
{
    return ext == QLatin1String("sid") || ext == QLatin1String("jp2");
}

// A folder is listed once, however often it is registered.
void appendNew(QListWidget* list, const QStringList& folders)
{
    for (const QString& folder : folders) {
        if (!ListItems(list).contains(folder))
            list->addItem(folder);
    }
}

bool IsClassFolder(const QString& folder, const QString& projname)
{
    const QString clean = QDir::cleanPath(folder);
    const QString parent = QFileInfo(clean).path();
    const QString name = projname.isEmpty() ? QStringLiteral("MyProject") : projname;
    for (int32_t size : {4096, 2048, 1024}) {
        if (TileClassFolder(parent, name, size) == clean)
            return true;
    }
    return false;
}

// earlier: slices an earlier run made of the image stood; lost: how many of
// their files could not be put back (the report's end says where they are).
QString stepText(const std::vector<StepFailure>& failures, bool earlier, int lost)
{
    const QString steps = failures.size() == 1 ? QStringLiteral("1 step of its slicing failed")
                                               : QStringLiteral("%1 steps of its slicing failed").arg(failures.size());
    const QString slices = lost == 1 ? QStringLiteral(", and 1 file of the slices an earlier run made of it could not be "
                                                      "put back.")
        : lost > 1                   ? QStringLiteral(", and %1 files of the slices an earlier run made of it could not "
                                                      "be put back.")
                                           .arg(lost)
        : earlier                   ? QStringLiteral(", and the slices an earlier run made of it are left as they were.")
                                    : QStringLiteral(".");
    return steps + slices + FirstFailureSentence(QStringLiteral("slicing"), failures);
}

// The folder report's first line: what was not sliced, one image or folder
// named as one, and whether the KML files that stand show it as an earlier
// run sliced it.
QString SliceReportHeader(int notes, int folders, bool earlierStands)
{
    struct Named {
        QString subject, be, absent, shown, sliced;
    };
    const Named named = folders == 0 ? (notes == 1 ? Named{"This image", "was", "it is", "it", "it"}
                                                   : Named{"These images", "were", "they are", "them", "them"})
        : folders < notes            ? Named{"These images and folders", "were", "they are", "them", "them"}
        : notes == 1                 ? Named{"This folder", "was", "its images are", "its images", "them"}
                                     : Named{"These folders", "were", "their images are", "their images", "them"};
    if (earlierStands)
        return QStringLiteral("%1 %2 not sliced; the KML files that stand are an earlier run's, and show %3 only as "
                              "that run sliced %4:")
            .arg(named.subject, named.be, named.shown, named.sliced);
    return QStringLiteral("%1 %2 not sliced, so %3 not in the KML files:").arg(named.subject, named.be, named.absent);
}

} // namespace

// One run of Command34 over one folder.
struct MainWindow::FolderSliceRun {
    QString folder;
    QString sliceExtension;
    ClassTally tally;
    // Every slice, copy and world file this run wrote: no later image of the
    // folder may replace one of them.
    QSet<QString> written;
    // The images this run sliced, and into how many slices.
    std::vector<std::pair<SliceNaming, int32_t>> sliced;
};

// An image that is not sliced makes the run a failed one: what it replaced
// goes back, and it replaces nothing more.
void MainWindow::passOverImage(const QString& path, const QString& why)
{
    failRun();
    folderSliceNotes_.push_back({path + QStringLiteral(": ") + why, false});
}

void MainWindow::passOverFolder(const QString& folder, const QString& why)
{
    failRun();
    folderSliceNotes_.push_back({folder + QStringLiteral(": ") + why, true});
}

void MainWindow::reportFolderSlicing()
{
    if (folderSliceNotes_.empty())
        return;
    QStringList notes;
    int folders = 0;
    for (const SliceNote& note : std::exchange(folderSliceNotes_, {})) {
        notes << AsSentence(note.text);
        folders += note.folder ? 1 : 0;
    }
    setStatus(QStringLiteral("Transformation was not complete: some images were not sliced..."));
    // The KML files that stand are the earlier run's when the run kept them:
    // they show what that run made of these images.
    // Told already by the message of the folders' cut, it is not told again.
    QString earlier = publication().earlierResultText().trimmed();
    if (earlier == std::exchange(earlierTold_, QString()))
        earlier.clear();
    const QString header = SliceReportHeader(int(notes.size()), folders, publication().earlierRootStands());
    platform_.prompt.message(header + QLatin1Char('\n') + notes.join(QLatin1Char('\n'))
                             + (earlier.isEmpty() ? QString() : QLatin1Char('\n') + earlier));
}

void MainWindow::Command34_Click()
{
    RunScope scope(*this);
    // A run over the folder list reports once, after all its folders.
    const bool ownReport = state_.MultiDirMode == 0;
    if (ownReport)
        folderSliceNotes_.clear();
    runGuarded([this] { sliceFolder(); });
    if (ownReport)
        reportFolderSlicing();
}

void MainWindow::sliceFolder()
{
    // Measuring each image points the output folder at it; the master KML
    // goes where the output folder was when the run started.
    const QString outputFolder = kmlpath->text();
    pointFile1At(tilesdirr->text());
    if (projname->text().isEmpty())
        projname->setText(QStringLiteral("MyProject"));
    if (file1Files_.isEmpty())
        return;

    FolderSliceRun run;
    run.folder = QDir::cleanPath(file1Path_);
    // The master KML over the class folders goes down with their roots.
    publication().addRoot(MasterKmlPath(outputFolder.isEmpty() ? run.folder : outputFolder, projname->text()));
    run.sliceExtension = FolderSliceExtension(frmOptions().largeTileFormat());
    const QStringList files = file1Files_;
    if (getworldfile(run.sliceExtension).isEmpty()) {
        passOverFolder(run.folder, QStringLiteral("slices of the format '") + run.sliceExtension
                                      + QStringLiteral("' cannot have a world file"));
        return;
    }
    for (int32_t size : {4096, 2048, 1024}) {
        const QString classFolder = TileClassFolder(run.folder, projname->text(), size);
        QString reason;
        if (!DirExists(classFolder) && !MakeOneFolder(classFolder, &reason)) {
            passOverFolder(run.folder, QStringLiteral("its class folder '") + classFolder
                                          + QStringLiteral("' cannot be made: ") + reason);
            return;
        }
    }

    {
        // An image that cannot be sliced is named once, in the folder's report.
        const bool outerReports = std::exchange(outerRunReports_, true);
        const auto restoreReports = qScopeGuard([this, outerReports] { outerRunReports_ = outerReports; });
        for (int i = 0; i < files.size(); ++i) {
            setStatus(QStringLiteral("Slicing image %1 of %2... ").arg(i + 1).arg(files.size()));
            platform_.events.pump();
            sliceFolderImage(JoinPath(run.folder, files[i]), run);
        }
    }
    removeEarlierSlices(files, run);

    const QStringList filled = run.tally.filledFolders(run.folder, projname->text());
    if (state_.MultiDirMode != 0) {
        appendNew(List4, filled);
        return;
    }
    Check2->setChecked(true);
    appendNew(List2, filled);
    state_.LargeImageFlag = 0;
    kmlpath->setText(outputFolder.isEmpty() ? run.folder : outputFolder);
    clearSingleImage();
    state_.SingleImageMode = 0;
    state_.TilesDirMode = 0;
    // With nothing to cut there is no master KML to write.
    if (List2->count() > 0)
        Command19_Click();
}

// The class folders show the folder as it is now: slices an earlier run
// made of an image since removed, or of an image since sliced to another
// grid, size or format, go. This run's files and copies stay.
void MainWindow::removeEarlierSlices(const QStringList& files, const FolderSliceRun& run)
{
    // An image left out is no more in the folder than one taken out of it.
    QStringList stems;
    for (const QString& file : files) {
        if (!leftOut(JoinPath(run.folder, file)))
            stems << SplitProjDir(JoinPath(run.folder, file))->imageName;
    }
    QStringList stale;
    for (int32_t size : {4096, 2048, 1024}) {
        const QString classFolder = TileClassFolder(run.folder, projname->text(), size);
        stale << OrphanSlices(classFolder, stems);
        for (const auto& [names, count] : run.sliced) {
            const SliceNaming here{classFolder, names.imageName, names.extension};
            for (const QString& file : StaleSlices(here, classFolder == names.folder ? count : 0)) {
                // A copied image of the folder may carry a slice's name.
                if (!stems.contains(SplitProjDir(file)->imageName))
                    stale << file;
            }
        }
    }
    stale.removeIf([&](const QString& file) { return run.written.contains(file); });
    // A failed run removes nothing (the publication keeps them).
    for (const QString& file : WithTheirPyramids(stale, QStringList(run.written.begin(), run.written.end()))) {
        if (const std::optional<QString> error = publication().remove(file))
            passOverImage(file, QStringLiteral("this slice of an earlier run cannot be removed: ") + *error);
    }
}

void MainWindow::sliceFolderImage(const QString& path, FolderSliceRun& run)
{
    Projectimage->setText(path);
    projdir->setText(GetProjDir(path));
    const QString ext = FileExtension(path).toLower();
    const QString world = FindWorldFile(projdir->text(), imagename->text(), ext);
    if (world.isEmpty()) {
        // The user chose to leave it out when the folder was checked.
        if (!leftOut(path))
            passOverImage(path, QStringLiteral("it has no world file"));
        return;
    }
    Largeimage->setText(path);
    if (GetImageInfo(path) == 1) {
        passOverImage(path, QStringLiteral("it cannot be measured"));
        return;
    }
    const double width = LeadingNumber(Label1->text());
    const double height = LeadingNumber(Label2->text());
    const int32_t t = SliceSizeFor(width, height);
    state_.SliceSize = t;
    state_.SlicePattern = SliceNaming{TileClassFolder(run.folder, projname->text(), t), imagename->text(),
                                      run.sliceExtension}
                              .pattern();

    // The image's own size decides, never a class an earlier image left.
    if (const int32_t exact = ClassEdge(ClassifySize(width, height)))
        copyExactImage(path, world, exact, run);
    else if (isDecoderFormat(ext))
        decodeFolderImage(path, run);
    else
        cutFolderImage(path, world, run);
}

// An exact square goes into its class folder as it is, replacing an
// earlier copy of its name through the run's publication: kept aside and put
// back if the run fails. Two images of the folder never share a copy's name.
void MainWindow::copyExactImage(const QString& path, const QString& world, int32_t size, FolderSliceRun& run)
{
    const QString classFolder = TileClassFolder(run.folder, projname->text(), size);
    const QString ext = FileExtension(path).toLower();
    const QString copies[2][2] = {
        {path, imagename->text() + QLatin1Char('.') + ext},
        {world, imagename->text() + QLatin1Char('.') + getworldfile(ext)},
    };
    CopyCheck checks[2];
    for (int i = 0; i < 2; ++i) {
        checks[i] = CheckCopyTarget(copies[i][0], classFolder, copies[i][1]);
        if (run.written.contains(checks[i].onDisk)) {
            passOverImage(path, QStringLiteral("its copy '") + checks[i].onDisk
                                    + QStringLiteral("' would replace a file of another image of the folder"));
            return;
        }
        if (checks[i].state == CopyTarget::NotAFile) {
            passOverImage(path, QStringLiteral("'") + checks[i].onDisk
                                    + QStringLiteral("' in its class folder is no file a copy could replace"));
            return;
        }
    }
    std::vector<Publication::StagedTarget> group;
    for (int i = 0; i < 2; ++i) {
        if (checks[i].state == CopyTarget::SameFile)
            continue;
        // An earlier copy keeps the name it has on disk.
        const QString target =
            checks[i].state == CopyTarget::Free ? JoinPath(classFolder, copies[i][1]) : checks[i].onDisk;
        const QString hidden = publication().stage(target);
        QString reason;
        if (!CopyFileWhole(copies[i][0], hidden, &reason)) {
            for (const auto& [staged, name] : group)
                publication().discard(staged);
            publication().discard(hidden);
            passOverImage(path, QStringLiteral("it cannot be copied to '") + target + QStringLiteral("': ") + reason);
            return;
        }
        group.push_back({hidden, target});
        if (i == 0)
            platform_.events.pump();
    }
    const Publication::Placed placed = publication().placeGroup(group, path);
    if (placed.error) {
        passOverImage(path, QStringLiteral("it cannot be copied to its class folder: ") + *placed.error);
        return;
    }
    // Withheld in a failed run, the earlier copies stand for the image.
    for (int i = 0; i < 2; ++i)
        run.written.insert(checks[i].state == CopyTarget::Free ? JoinPath(classFolder, copies[i][1]) : checks[i].onDisk);
    // Slices an earlier run made of it, when it was larger, go.
    run.sliced.emplace_back(SliceNaming{QString(), imagename->text(), QString()}, 0);
    run.tally.add(size);
}

// MrSID and JPEG 2000 images are decoded window by window into the class
// folder of the slice size the decoder slicer chooses.
void MainWindow::decodeFolderImage(const QString& path, FolderSliceRun& run)
{
    state_.SliceSize = 0;
    const TreeOutcome decoded = guardedTree([this] { return decodeLargeImage(); });
    if (!decoded.failure.isEmpty()) {
        passOverImage(path, decoded.failure);
        return;
    }
    if (state_.SliceSize == 0) {
        passOverImage(path, QStringLiteral("the decoder did not slice it"));
        return;
    }
    run.tally.add(state_.SliceSize);
}

void MainWindow::cutFolderImage(const QString& path, const QString& world, FolderSliceRun& run)
{
    const WorldFileRead read = ReadWorldFile(world);
    if (!read.file) {
        passOverImage(path, QStringLiteral("its world file '") + world + QStringLiteral("' cannot be used: ")
                                + (read.failure ? read.failure->description : read.error));
        return;
    }
    // A folder listed in a project file comes here unchecked.
    if (const auto fault = WorldFileBoxFault(*read.file, int64_t(LeadingNumber(Label2->text())))) {
        passOverImage(path, QStringLiteral("its world file '") + world
                                + QStringLiteral("' does not place it on the globe: ") + *fault);
        return;
    }
    const int32_t t = state_.SliceSize;
    const auto grid = MakeSliceGrid(int64_t(LeadingNumber(Label1->text())),
                                    int64_t(LeadingNumber(Label2->text())), t);
    if (!grid) {
        passOverImage(path, QStringLiteral("its size is not known"));
        return;
    }
    const SliceNaming names{TileClassFolder(run.folder, projname->text(), t), imagename->text(),
                            run.sliceExtension};
    QStringList outputs;
    for (int32_t k = 0; k < grid->count(); ++k)
        outputs << names.slicePath(k) << names.worldPath(k);
    for (const QString& output : outputs) {
        if (run.written.contains(output)) {
            passOverImage(path, QStringLiteral("its slice '") + output
                                    + QStringLiteral("' would replace one of another image of the folder"));
            return;
        }
    }

    bool earlier = false;
    for (const QString& output : outputs)
        earlier = earlier || QFileInfo::exists(output);
    const std::vector<StepFailure> failures = cutLargeImage({path, *grid, names, *read.file}, true);
    // A close stops the folder's run here, whatever this image put in place:
    // the whole run goes back.
    stopPoint();
    platform_.events.pump();
    if (!failures.empty()) {
        // A failed cut puts nothing of the image in place: half an image
        // would be cut into the KML as if it were whole.
        int lost = 0;
        for (const QString& output : outputs)
            lost += publication().notPutBack(output) ? 1 : 0;
        passOverImage(path, stepText(failures, earlier, lost));
        return;
    }
    for (const QString& output : outputs)
        run.written.insert(output);
    run.sliced.emplace_back(names, grid->count());
    run.tally.add(t);
}

bool MainWindow::folderMixesSizes(const QString& folder)
{
    SizeClass flagged = SizeClass::LargeImage;
    if (state_.SizeClass4096 == 1)
        flagged = SizeClass::Class4096;
    else if (state_.SizeClass2048 == 1)
        flagged = SizeClass::Class2048;
    else if (state_.SizeClass1024 == 1)
        flagged = SizeClass::Class1024;
    else
        return false;
    // Measuring reads headers only, so asking again costs little.
    for (const QString& name : ListFolderFiles(folder, kTileImagePattern)) {
        const auto m = zr::Loadf(JoinPath(folder, name), platform_.programDir, platform_.processes, platform_.events);
        if (m && ClassifySize(LeadingNumber(m->labels.Label1), LeadingNumber(m->labels.Label2)) != flagged)
            return true;
    }
    return false;
}

void MainWindow::Command35_Click()
{
    // Only this run's class folders replace the folder list.
    List4->clear();
    folderSliceNotes_.clear();
    const QString outputFolder = kmlpath->text();
    const int count = List2->count();
    for (int i = 0; i < count && i < List2->count(); ++i) {
        // A class folder an earlier run made (a saved project lists them)
        // holds its squares already: slicing it again would nest another in it.
        if (IsClassFolder(List2->item(i)->text(), projname->text())) {
            appendNew(List4, {List2->item(i)->text()});
            continue;
        }
        tilesdirr->setText(List2->item(i)->text());
        state_.SizeClass4096 = 0;
        state_.SizeClass2048 = 0;
        state_.SizeClass1024 = 0;
        Command34_Click();
    }
    if (List4->count() != 0) {
        List2->clear();
        appendNew(List2, ListItems(List4));
    }
    kmlpath->setText(outputFolder);
}

} // namespace zr
