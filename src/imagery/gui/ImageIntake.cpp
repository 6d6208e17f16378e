// Opening a source image and the acceptance checks of images and folders.
#include "shell/gui/MainWindow.h"

#include "imagery/FolderListing.h"
#include "imagery/GeoTiffWorldFile.h"
#include "imagery/ImageMeasure.h"
#include "imagery/MrSidProbe.h"
#include "imagery/SizeClass.h"
#include "imagery/WorldFile.h"
#include "platform/Dialogs.h"
#include "platform/EventPump.h"
#include "platform/FileSystem.h"
#include "platform/NumberText.h"
#include "platform/Prompt.h"
#include "platform/Shell.h"
#include "shell/PathHelpers.h"
#include "shell/RunError.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace zr {

namespace {

const QString kDecoderMissingTitle = QStringLiteral("Missing MrSID Decoder");
const QString kDecoderMissingMessage = QStringLiteral(
    "MrSID Decoder is needed for this type of image, You need to download the decoder from "
    "Lizardtech Website and extract the file 'mrsidgeodecode_win.exe' to ZMR installation "
    "directory. Do you want to download the files now? If yes make sure your are connected to the "
    "internet?");
const QString kDecoderDownloadPage = QStringLiteral("https://www.extensis.com/support/developers");

const QString kNotWgs84Message = QStringLiteral(
    "The Selected image is not using 'WGS84 Datum Projection'. Google Earth requires a raster in "
    "TIFF, JPEG, or PNG format with a WGS84 Lat/Lon Coordinate Reference System (WGS84 "
    "Geographic). If you are using some projection other than Lat/Lon Google Earth will not be "
    "able to display your image correctly!");
const QString kFolderNotWgs84Message = QStringLiteral(
    "There are images in the selected folder not using 'WGS84 Datum Projection'. Google Earth "
    "requires a raster in TIFF, JPEG, or PNG format with a WGS84 Lat/Lon Coordinate Reference "
    "System (WGS84 Geographic). If you are using some projection other than Lat/Lon Google Earth "
    "will not be able to display your image correctly!");
const QString kTooSmallMessage = QStringLiteral(
    "There are images in the selected folder smaller then the minimum acceptable image size "
    "(1024x1024 pixels), please remove them from the folder.");

// Names the world file that is looked for as imageName + "." + wext inside folder. For example
// "map", "tfw" and "C:/x" give "'map.tfw' ... in the folder 'C:/x/'".
QString missingWorldFileMessage(const QString& imageName, const QString& wext, const QString& folder)
{
    return QStringLiteral("There are no reference 'world file' associated with this image. ZMR "
                          "cannot process unreferenced images. A World file named: '")
        + imageName + QLatin1Char('.') + wext + QStringLiteral("' has to exists in the folder '")
        + folder + QStringLiteral("/'");
}

QString missingImageMessage(const QString& file)
{
    return QStringLiteral("The image '") + file
        + QStringLiteral("' cannot be found: it has been moved, renamed or deleted. Open it from where it is "
                         "now.");
}

QString notRegularImageMessage(const QString& file, const QString& kind)
{
    return QStringLiteral("The image '") + file + QStringLiteral("' is not a regular file but ") + kind
        + QStringLiteral(", so ZMR cannot read it as an image.");
}

// An extension no world file belongs to: named, rather than a world file
// name that ends in a bare dot.
QString unknownImageKindMessage(const QString& file, const QString& ext)
{
    // An empty extension gets its own reason, so the message never quotes a bare "'.'".
    const QString why = ext.isEmpty() ? QStringLiteral("its name has no extension")
                                      : QStringLiteral("ZMR does not know the extension '.") + ext
            + QStringLiteral("' as an image with a reference 'world file'");
    return QStringLiteral("The file '") + file + QStringLiteral("' cannot be opened as an image: ") + why
        + QStringLiteral(". ZMR opens .bmp, .gif, .jpg, .jpeg, .png, .tif, .tiff, .jp2 and .sid images, each "
                         "with its world file beside it.");
}

QString unusableWorldFileMessage(const QString& path, const QString& why)
{
    return QStringLiteral("The world file '") + path + QStringLiteral("' cannot be used: ") + why
        + QLatin1Char('.');
}

QString offGlobeMessage(const QString& path, const QString& why)
{
    return QStringLiteral("The world file '") + path + QStringLiteral("' does not place the image on the globe: ")
        + why + QLatin1Char('.');
}

// The comparison is case-sensitive, so every caller lower-cases the extension first. "SID" passes
// only after toLower.
bool isDecoderFormat(const QString& ext)
{
    return ext == QLatin1String("sid") || ext == QLatin1String("jp2");
}

} // namespace

// Yes opens the download page in the browser, and any other answer only returns. Either way the
// caller stops the open.
void MainWindow::showDecoderMissing()
{
    const PromptAnswer answer = platform_.prompt.show(
        {kDecoderMissingMessage, kDecoderMissingTitle, PromptButtons::YesNo, PromptIcon::Exclamation});
    if (answer == PromptAnswer::Yes)
        OpenInBrowser(platform_.shell, platform_.prompt, kDecoderDownloadPage);
}

void MainWindow::Command10_Click()
{
    mnuFileOpen_Click();
}

void MainWindow::mnuFileOpen_Click()
{
    // Cleared before the guarded run, so a cancelled dialog, a refusal or a thrown RunError leaves
    // no input marked as opened. Only the success path in openSourceImage sets it again.
    inputOpened_ = false;
    runGuarded([this] { openSourceImage(OpenKind::Image); });
}

void MainWindow::Command29_Click()
{
    inputOpened_ = false;
    runGuarded([this] { openSourceImage(OpenKind::LargeImage); });
}

// Runs only after a file has been chosen or handed over. It clears the per-image widgets and
// flags, but when Check6 is ticked on a normal open it keeps List1, List3 and Command25 as they
// are.
void MainWindow::resetForOpenedImage(bool largeImage)
{
    // The previous input is no longer armed, whatever happens next. A pair
    // stays armed: the image only becomes the project image.
    if (largeImage || !Check6->isChecked())
        setAvailable(Command25, false);
    // A normal open can still end in large-image mode: the success path raises it when
    // LargeImageFlag is 1 after measuring.
    state_.LargeImageMode = largeImage ? 1 : 0;
    if (!largeImage)
        Largeimage->setText(QString());
    List2->clear();
    if (!Check6->isChecked()) {
        List1->clear();
        List3->clear();
    }
    state_.PartialEdgeFlag = QStringLiteral("0");
    Check2->setChecked(false);
    tilesdirr->setText(QString());
    imagename->setText(QString());
    state_.KmlOnlyMode = 0;
    if (!largeImage) {
        setAvailable(Command26, false);
        setAvailable(toolbarButton(6), false);
    }
}

void MainWindow::openSourceImage(OpenKind kind)
{
    const bool large = kind == OpenKind::LargeImage;
    // A pending project load supplies the path through Projectimage instead of the dialog. Only
    // the normal open uses it, so the large-image command always shows the dialog and leaves the
    // pending flag set.
    const bool handedOver = !large && state_.ProjectLoadPending != 0;
    // The dialog comes before the reset: cancelling it changes nothing.
    QString file;
    if (!handedOver) {
        file = platform_.dialogs.openFile(
            {large ? QStringLiteral("Open Large Image") : QStringLiteral("Open"),
             QStringLiteral("*.bmp;*.gif;*.jpg;*.png;*.tif;*.jp2;*.sid|*.bmp;*.gif;*.jpg;*.jpeg;*.png;*.tif;*.tiff;*.jp2;*.sid"),
             QString(), QString()});
        if (file.isEmpty())
            return;
    }

    resetForOpenedImage(large);

    if (handedOver) {
        // Cleared once used, so the next open shows the dialog again.
        state_.ProjectLoadPending = 0;
        file = Projectimage->text();
    } else {
        Projectimage->setText(file);
    }

    // projdir is derived from Projectimage, which now holds the chosen or handed-over path. A
    // large open sets it before the wait status and the event pump, a normal open after them.
    if (large)
        projdir->setText(GetProjDir(Projectimage->text()));
    setStatus(QStringLiteral("Please Wait, Loading image..."));
    // Lets the status text be drawn before the slow checks that follow.
    platform_.events.pump();
    if (!large)
        projdir->setText(GetProjDir(Projectimage->text()));

    // Lower-cased so the decoder test and the world-file lookup ignore the case of the extension.
    const QString ext = FileExtension(file).toLower();
    // Each refusal from here on, apart from the missing decoder, calls mnuFileClose_Click so the
    // fields set above are cleared again. The decoder refusal returns with Projectimage and
    // projdir still set.
    if (refuseNonRegularImage(file)) {
        mnuFileClose_Click();
        return;
    }
    // A project's image that has moved is named, not the world file that is
    // missing beside where it was.
    if (!QFileInfo(file).isFile()) {
        platform_.prompt.message(missingImageMessage(file), PromptIcon::Exclamation);
        mnuFileClose_Click();
        return;
    }
    if (isDecoderFormat(ext) && !MrSidDecoderPresent(platform_.programDir)) {
        showDecoderMissing();
        return;
    }
    // On failure acceptWorldFile has already shown its message. A world file that could not be
    // read throws instead, and mnuFileClose_Click is then not reached.
    const std::optional<AcceptedWorldFile> world = acceptWorldFile(file, projdir->text(), imagename->text(), ext);
    if (!world) {
        mnuFileClose_Click();
        return;
    }
    // The order matters: GetImageInfo fills Label2, which the box test reads. It returns 1 when
    // the load fails, after showing its own message, and then the box test is skipped.
    if (GetImageInfo(file) == 1 || !worldFileOnGlobe(*world)) {
        mnuFileClose_Click();
        return;
    }
    setStatus(QStringLiteral("Image loaded..."));
    platform_.events.pump();
    inputOpened_ = true;
    // LargeImageFlag is read after GetImageInfo has classed the image by size.
    if (!large && state_.LargeImageFlag == 1)
        state_.LargeImageMode = 1;
    // This re-enables Command25 under the same condition under which resetForOpenedImage disabled
    // it.
    if (large || !Check6->isChecked())
        setAvailable(Command25, true);
    // Without Check5 the open ends here with the status "Image loaded..."; the preview and the
    // "..." status follow only when it is ticked.
    if (!Check5->isChecked())
        return;
    ShowImagePreview(file);
    setStatus(QStringLiteral("..."));
    platform_.events.pump();
}

bool MainWindow::refuseNonRegularImage(const QString& file)
{
    // An empty kind means the path passes. Any other text names what the path is instead of a
    // regular file and goes into the message.
    const QString kind = NonRegularKind(file);
    if (kind.isEmpty())
        return false;
    platform_.prompt.message(notRegularImageMessage(file, kind), PromptIcon::Exclamation);
    return true;
}

// Finds (or, for a GeoTIFF, makes) the image's world file, reads it and tests
// its reference point; shows the refusal and returns nothing when it fails.
std::optional<MainWindow::AcceptedWorldFile> MainWindow::acceptWorldFile(const QString& file, const QString& folder,
                                                                         const QString& base, const QString& ext)
{
    // An empty wext means the extension has no world-file extension. The message quotes
    // FileExtension(file) before lower-casing, so the user sees their own spelling.
    const QString wext = ImageWorldFileExtension(ext);
    if (wext.isEmpty()) {
        platform_.prompt.message(unknownImageKindMessage(file, FileExtension(file)));
        return std::nullopt;
    }
    QString world = FindWorldFile(folder, base, ext);
    // Only a TIFF-type image, whose world extension is "tfw", gets a second chance: RunListgeo is
    // run on the image, then the lookup is repeated once. Other kinds get a single lookup.
    if (world.isEmpty() && wext == QLatin1String("tfw")) {
        RunListgeo(platform_.processes, platform_.programDir, folder, QFileInfo(file).fileName());
        platform_.events.pump();
        world = FindWorldFile(folder, base, ext);
    }
    if (world.isEmpty()) {
        platform_.prompt.message(missingWorldFileMessage(base, wext, folder));
        return std::nullopt;
    }
    return checkWorldFile(world);
}

// Reads the world file and tests its reference point; shows the refusal and
// returns nothing when it fails.
std::optional<MainWindow::AcceptedWorldFile> MainWindow::checkWorldFile(const QString& world)
{
    // There are three outcomes: a failure throws RunError, which ends the whole guarded command;
    // no file shows read.error; otherwise the values from C() and F() must pass Wgs84RangeTest.
    const WorldFileRead read = ReadWorldFile(world);
    // Present but unreadable: the failure policy ends the command, no reset.
    if (read.failure)
        throw RunError(read.failure->number, read.failure->description);
    if (!read.file) {
        platform_.prompt.message(unusableWorldFileMessage(world, read.error));
        return std::nullopt;
    }
    if (!Wgs84RangeTest(read.file->C(), read.file->F())) {
        platform_.prompt.message(kNotWgs84Message);
        return std::nullopt;
    }
    return AcceptedWorldFile{world, *read.file};
}

// The measured image's rows as its world file places them: the whole box on
// the globe, not only its reference point.
bool MainWindow::worldFileOnGlobe(const AcceptedWorldFile& world)
{
    // Label2's leading number, as set by the latest Loadf, is cast to int64_t and passed with the
    // world file. An empty result means no fault; otherwise the returned text becomes the reason
    // in the message.
    const auto fault = WorldFileBoxFault(world.file, int64_t(LeadingNumber(Label2->text())));
    if (!fault)
        return true;
    platform_.prompt.message(offGlobeMessage(world.path, *fault));
    return false;
}

// Copies the five measured labels. The header values are kept only when the route is Header;
// otherwise they are zeroed, so no earlier image's width, height, dpi, bits or gray flag survives.
bool MainWindow::Loadf(const QString& file)
{
    const auto m = zr::Loadf(file, platform_.programDir, platform_.processes, platform_.events);
    if (!m)
        return false;
    Label1->setText(m->labels.Label1);
    Label2->setText(m->labels.Label2);
    Label3->setText(m->labels.Label3);
    Label4->setText(m->labels.Label4);
    Label5->setText(m->labels.Label5);
    const bool fromHeader = m->route == MeasureRoute::Header;
    state_.ImgWidth = fromHeader ? m->info.width : 0;
    state_.ImgHeight = fromHeader ? m->info.height : 0;
    state_.ImgDpi = fromHeader ? m->info.dpi : 0;
    state_.ImgBits = fromHeader ? m->info.bits : 0;
    state_.ImgGray = fromHeader && m->info.gray;
    return true;
}

// Returns a float flag where 1 means failure and 0 means success, the opposite of getdirinfo.
float MainWindow::GetImageInfo(const QString& file)
{
    if (!Loadf(file)) {
        platform_.prompt.message(QStringLiteral("Unable to load image!"));
        return 1;
    }
    // Classes the image by the leading numbers of Label1 and Label2 as Loadf set them.
    SetSizeClass(state_, LeadingNumber(Label1->text()), LeadingNumber(Label2->text()));
    return 0;
}

void MainWindow::pointFile1At(const QString& folder)
{
    file1Path_ = folder;
    // getdirinfo walks file1Files_ with file1Path_ as their folder, so the two are always set
    // together here.
    file1Files_ = ListFolderFiles(folder, kTileImagePattern);
}

// Returns 1 to accept the folder and 0 to refuse it. An empty listing returns 0 with no message,
// and the first image that fails any check returns 0 at once after its message.
float MainWindow::getdirinfo(const QString& folder)
{
    // What the user chose for the folder holds until it is checked again.
    const QString key = QDir::cleanPath(folder);
    // Any earlier left-out choice for this folder is dropped first. Only a Yes to the prompt after
    // the loop records the new one.
    leftOut_.remove(key);
    pointFile1At(folder);
    if (file1Files_.isEmpty())
        return 0;
    int count = 0;
    int missing = 0;
    QStringList bare;
    for (const QString& name : file1Files_) {
        const QString path = JoinPath(file1Path_, name);
        const QString ext = FileExtension(path).toLower();
        // A link to a FIFO or a device is listed among the images.
        if (refuseNonRegularImage(path))
            return 0;
        // The decoder check comes first, so a folder of MrSID images without
        // the decoder is told why rather than that the image cannot load.
        if (isDecoderFormat(ext) && !MrSidDecoderPresent(platform_.programDir)) {
            showDecoderMissing();
            return 0;
        }
        if (!Loadf(path)) {
            platform_.prompt.message(QStringLiteral("Image (") + path + QStringLiteral(") can not be loaded!"));
            return 0;
        }
        const QString imageFolder = GetProjDir(path);
        const QString wext = ImageWorldFileExtension(ext);
        QString world = FindWorldFile(imageFolder, imagename->text(), ext);
        if (world.isEmpty() && wext == QLatin1String("tfw")) {
            // The events are pumped before and after RunListgeo, and the lookup is then repeated
            // once.
            platform_.events.pump();
            RunListgeo(platform_.processes, platform_.programDir, imageFolder, name);
            platform_.events.pump();
            world = FindWorldFile(imageFolder, imagename->text(), ext);
        }
        if (world.isEmpty()) {
            // An image without a world file is only counted and named here. It still has to pass
            // the size test below.
            ++missing;
            bare << name;
        } else {
            // A world file the tool has just made is counted and tested too.
            ++count;
            const WorldFileRead read = ReadWorldFile(world);
            if (read.failure)
                throw RunError(read.failure->number, read.failure->description);
            if (!read.file) {
                platform_.prompt.message(unusableWorldFileMessage(world, read.error));
                return 0;
            }
            if (!Wgs84RangeTest(read.file->C(), read.file->F())) {
                platform_.prompt.message(kFolderNotWgs84Message);
                return 0;
            }
            if (const auto fault = WorldFileBoxFault(*read.file, int64_t(LeadingNumber(Label2->text())))) {
                platform_.prompt.message(offGlobeMessage(world, *fault));
                return 0;
            }
        }
        // A refusal needs both sides under 1024: 800x2000 passes, while 800x900 is refused.
        if (LeadingNumber(Label1->text()) < 1024 && LeadingNumber(Label2->text()) < 1024) {
            platform_.prompt.message(kTooSmallMessage);
            return 0;
        }
    }
    imagename->setText(QString());
    float result = 1;
    // There are three results: every image missing a world file refuses; some missing asks; none
    // missing accepts. For example, with count 3 and missing 2 the prompt names 2 images, and Yes
    // records their names under the cleaned folder key.
    if (count == 0 && missing > 0) {
        platform_.prompt.message(QStringLiteral("This folder '") + folder
                                 + QStringLiteral("' does not contain any reference 'world file', ZMR "
                                                  "will not proceced unless all images have their "
                                                  "associated reference 'world file'"));
        result = 0;
    } else if (count > 0 && missing > 0) {
        const PromptAnswer answer = platform_.prompt.show(
            {QStringLiteral("This folder '") + folder + QStringLiteral("' contains ")
                 + QString::number(missing)
                 + QStringLiteral(" image(s) with no reference 'world file', ZMR will not process "
                                  "these files. Do you want to continue?"),
             QStringLiteral("Missing Reference 'world files'"), PromptButtons::YesNo,
             PromptIcon::Exclamation});
        if (answer != PromptAnswer::Yes)
            result = 0;
        else
            leftOut_.insert(key, bare);
    }
    // Runs even when the result is 0, using the labels of the last image in the listing.
    SetSizeClass(state_, LeadingNumber(Label1->text()), LeadingNumber(Label2->text()));
    return result;
}

// True only when the image's name was recorded under its cleaned folder and it still has no world
// file. A world file added later takes it out again, and a path SplitProjDir cannot split gives
// false.
bool MainWindow::leftOut(const QString& path) const
{
    const QFileInfo image(QDir::cleanPath(path));
    if (!leftOut_.value(image.path()).contains(image.fileName()))
        return false;
    const std::optional<ProjDirParts> parts = SplitProjDir(image.filePath());
    return parts && FindWorldFile(parts->folder, parts->imageName, FileExtension(path).toLower()).isEmpty();
}

QStringList MainWindow::leftOutImages() const
{
    QStringList images;
    // Each recorded name is re-tested through leftOut, so only images that still lack a world file
    // are returned, as full paths.
    for (auto it = leftOut_.begin(); it != leftOut_.end(); ++it) {
        for (const QString& name : it.value()) {
            if (leftOut(JoinPath(it.key(), name)))
                images << JoinPath(it.key(), name);
        }
    }
    return images;
}

} // namespace zr
