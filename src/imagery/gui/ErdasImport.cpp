// File > ERDAS Images: an ERDAS IMAGINE image is converted to a GeoTIFF beside
// it, which then becomes the project image as if opened with Open Image.
#include "shell/gui/MainWindow.h"

#include "imagery/GeoTiffWorldFile.h"
#include "imagery/WorldFile.h"
#include "platform/Dialogs.h"
#include "platform/EventPump.h"
#include "platform/Prompt.h"
#include "platform/Shell.h"
#include "platform/TextFile.h"
#include "shell/PathHelpers.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <sys/stat.h>

namespace zr {

namespace {

// Looked up in the program folder; when it is absent, the user is offered the download page and no
// file dialog opens.
const QString kConverterName = QStringLiteral("img2tif");
const QString kConverterMissingTitle = QStringLiteral("Missing MrSID Decoder");
const QString kConverterMissingMessage = QStringLiteral(
    "In ZMR Rire ERDAS IMAGINE Raster data is supported only by conversion, you need to download the "
    "ERDAS Imagine Decoder 'img2tif.exe' to ZMR installation directory and convert your *.img data "
    "into Geotiff files before using it in ZMR. Do you want to download the ERDAS Decoder now? If yes "
    "make sure your are connected to the internet?");
const QString kConverterDownloadPage = QStringLiteral("https://gdal.org/drivers/raster/hfa.html");

// Identity of a file on disk, so a converter that wrote nothing is told
// apart from one that replaced the file.
struct FileStamp {
    // A default stamp means stat failed, and two such stamps compare equal, so a GeoTIFF missing
    // both before and after the run counts as unchanged.
    bool exists = false;
    ino_t inode = 0;
    int64_t mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    // With the inode, this tells a rewritten file from one left in place. Example: 2 s and 5 ns
    // give 2000000005.
    return {true, st.st_ino, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// What a tool said on its way out, on one line, for the end of a message.
QString toolSaid(const ProcessResult& r)
{
    // simplified() turns the tool's newlines into single spaces. Trailing dots are dropped because
    // the caller ends the message with its own full stop.
    QString said = r.errors.simplified();
    while (said.endsWith(QLatin1Char('.')))
        said.chop(1);
    return said.isEmpty() ? QString() : QStringLiteral(": ") + said;
}

} // namespace

void MainWindow::mnuErdas_Click()
{
    runGuarded([this] {
        const QString converter = JoinPath(platform_.programDir, kConverterName);
        // Both answers return before the project is touched.
        if (!QFileInfo(converter).isFile()) {
            const PromptAnswer answer = platform_.prompt.show({kConverterMissingMessage, kConverterMissingTitle,
                                                               PromptButtons::YesNo, PromptIcon::Exclamation});
            if (answer == PromptAnswer::Yes)
                OpenInBrowser(platform_.shell, platform_.prompt, kConverterDownloadPage);
            return;
        }
        // A cancelled dialog leaves the project as it was.
        const QString file =
            platform_.dialogs.openFile({QStringLiteral("Open Large Image"), QStringLiteral("*.img|*.img"), QString(), QString()});
        if (file.isEmpty())
            return;

        // The reset comes only after a file was chosen, so every later failure must close the
        // project through mnuFileClose_Click.
        resetForOpenedImage(false);

        setStatus(QStringLiteral("Please Wait, loading image..."));
        // Lets the status text be painted before the conversion blocks.
        platform_.events.pump();
        const QString folder = GetProjDir(file);
        // The output names come from the imagename field's text. Only the folder comes from the
        // chosen file.
        const QString base = imagename->text();
        const QString tif = JoinPath(folder, base + QStringLiteral(".tif"));
        // The converter always reads <base>.img, whatever the chosen name's extension.
        QString img = FindFileNoCase(folder, base + QStringLiteral(".img"));
        // With no match in any case, the exact-case path is passed on, so the converter reports
        // the missing file itself.
        if (img.isEmpty())
            img = JoinPath(folder, base + QStringLiteral(".img"));

        // Success needs four things: the tool started, it exited with 0, the GeoTIFF exists, and
        // its stamp changed. Without the stamp test, an older .tif left in the folder would be
        // taken as this image's conversion.
        const FileStamp before = stampOf(tif);
        const ProcessResult converted = ExecCmd(
            {converter, QStringLiteral("-rgb"), QStringLiteral("1"), QStringLiteral("2"),
                                  QStringLiteral("3"), QStringLiteral("-i"), img, QStringLiteral("-o"), tif},
            folder);
        const FileStamp after = stampOf(tif);
        if (!converted.started || converted.exitCode != 0 || !after.exists || after == before) {
            // Reasons are tried in this order. A converter that exits with 0 but leaves the same
            // inode and time gets "wrote no new GeoTIFF".
            const QString why = !converted.started ? QStringLiteral("the converter could not be started")
                : converted.exitCode != 0          ? QStringLiteral("the converter ended with code %1").arg(converted.exitCode)
                                                   : QStringLiteral("the converter wrote no new GeoTIFF");
            platform_.prompt.message(QStringLiteral("The ERDAS image '") + img
                                     + QStringLiteral("' could not be converted to a GeoTIFF: ") + why
                                     + toolSaid(converted) + QLatin1Char('.'));
            mnuFileClose_Click();
            return;
        }

        // Only a world file listgeo writes now belongs to this GeoTIFF: one
        // left from another image would place it where that one lay.
        const QString tifExt = QStringLiteral("tif");
        // When no world file exists yet, the search gives an empty path and the stamp reads as
        // missing.
        const FileStamp worldBefore = stampOf(FindWorldFile(folder, base, tifExt));
        const ProcessResult listed =
            RunListgeo(platform_.processes, platform_.programDir, folder, QFileInfo(tif).fileName());
        // Searched again after listgeo, because the file it wrote may be named in a different case
        // than any file found before.
        const QString world = FindWorldFile(folder, base, tifExt);
        const FileStamp worldAfter = stampOf(world);
        if (!listed.started || listed.exitCode != 0 || !worldAfter.exists || worldAfter == worldBefore) {
            // An empty ListgeoPath tells a listgeo that cannot be found apart from one that failed
            // to start.
            const QString why = !listed.started
                ? (ListgeoPath(platform_.programDir).isEmpty()
                       ? QStringLiteral("listgeo is neither in the program folder nor on the PATH")
                       : QStringLiteral("listgeo could not be started"))
                : listed.exitCode != 0 ? QStringLiteral("listgeo ended with code %1").arg(listed.exitCode)
                                       : QStringLiteral("listgeo wrote no new world file");
            platform_.prompt.message(QStringLiteral("The world file of the GeoTIFF '") + tif
                                     + QStringLiteral("' could not be made: ") + why + toolSaid(listed)
                                     + QLatin1Char('.'));
            mnuFileClose_Click();
            return;
        }

        // The GeoTIFF becomes the project image before its world file and size are checked. Any
        // later refusal closes it again.
        Projectimage->setText(tif);
        projdir->setText(GetProjDir(tif));
        platform_.events.pump();
        const std::optional<AcceptedWorldFile> accepted = checkWorldFile(world);
        if (!accepted) {
            mnuFileClose_Click();
            return;
        }
        // A result of 1 from GetImageInfo closes the project without testing the box.
        // worldFileOnGlobe runs only on other results.
        if (GetImageInfo(tif) == 1 || !worldFileOnGlobe(*accepted)) {
            mnuFileClose_Click();
            return;
        }
        setStatus(QStringLiteral("Image loaded..."));
        platform_.events.pump();
        // Only a set LargeImageFlag changes LargeImageMode; otherwise the mode keeps its earlier
        // value.
        if (state_.LargeImageFlag == 1)
            state_.LargeImageMode = 1;
        if (!Check6->isChecked())
            setAvailable(Command25, true);
        if (Check5->isChecked())
            ShowImagePreview(tif);
    });
}

} // namespace zr
