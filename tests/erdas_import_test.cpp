// File > ERDAS Images: the converter, the dialog, and what a failed
// conversion leaves.
#include "imagery/WorldFile.h"
#include "platform/qt/QtPlatform.h"
#include "platform/Shell.h"
#include "shell/gui/MainWindow.h"
#include "support/DeepRasters.h"
#include "support/IntakeFixtures.h"
#include "support/StandInTools.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

#include <array>
#include <optional>

namespace zr {
namespace {

using namespace zr::test;

// The exact prompt the window must show when no converter sits in the program folder;
// machine.prompt.expect matches this text, so any change to the window's wording fails
// WithoutTheConverterNothingChanges.
const QString kConverterMissing =
    "In ZMR Rire ERDAS IMAGINE Raster data is supported only by conversion, you need to download the ERDAS "
    "Imagine Decoder 'img2tif.exe' to ZMR installation directory and convert your *.img data into Geotiff "
    "files before using it in ZMR. Do you want to download the ERDAS Decoder now? If yes make sure your are "
    "connected to the internet?";

class ErdasTest : public StartedWindowTest {
protected:
    // A project in the state a user leaves it in before trying the menu.
    void earlierProject()
    {
        // These three fields are the ones expectEarlierProject reads back, so a refused or
        // cancelled import that left them untouched passes; List2 holding one entry tells us no
        // tile folder was added or cleared.
        w->Projectimage->setText("/earlier/image.jpg");
        w->projdir->setText("/earlier");
        w->List2->addItem("/earlier/tiles");
    }

    void expectEarlierProject()
    {
        EXPECT_EQ(w->Projectimage->text(), "/earlier/image.jpg");
        EXPECT_EQ(w->projdir->text(), "/earlier");
        EXPECT_EQ(w->List2->count(), 1);
    }

    // Builds a GeoTIFF at origin 10, 50 with 0.0001 pixels, then converts it to an HFA .img with
    // gdal_translate, expanding it to three RGB bands. The tool runs inside folder, so base +
    // ".img" lands there. The source TIFF and the .aux.xml sidecar are then removed, leaving the
    // .img as the only new file in the folder.
    QString erdasImage(const QString& folder, const QString& base, int width, int height)
    {
        QDir().mkpath(folder);
        const QString geo = MakeGeoTiff(folder + "/" + base + ".src.tif", width, height, 10, 50, 0.0001);
        const ToolRun r = RunTool("gdal_translate", {"-q", "-of", "HFA", "-expand", "rgb", geo, base + ".img"}, folder);
        EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
        QFile::remove(geo);
        QFile::remove(folder + "/" + base + ".img.aux.xml");
        return folder + "/" + base + ".img";
    }
};

TEST_F(ErdasTest, WithoutTheConverterNothingChanges)
{
    earlierProject();
    // Both answers are tried in turn: neither opens a file dialog, and only Yes hands a page to
    // the shell. Clearing shown at the end of each pass keeps the current prompt at index 0.
    for (PromptAnswer answer : {PromptAnswer::No, PromptAnswer::Yes}) {
        machine.prompt.expect(kConverterMissing, answer);
        w->mnuErdas_Click();
        ASSERT_EQ(machine.prompt.shown.size(), 1u);
        EXPECT_EQ(machine.prompt.shown[0].title, "Missing MrSID Decoder");
        EXPECT_EQ(machine.prompt.shown[0].buttons, PromptButtons::YesNo);
        EXPECT_TRUE(machine.dialogs.openRequests.empty());
        EXPECT_EQ(machine.shell.opened.size(), answer == PromptAnswer::Yes ? 1 : 0);
        expectEarlierProject();
        machine.prompt.shown.clear();
    }
    // A desktop without a browser: the page that could not be opened is named.
    machine.shell.nothingOpens = true;
    // With nothingOpens set, the Yes answer leads to a second prompt. expectAny accepts it, and
    // its text is checked against the message built from the page the shell was asked to open.
    machine.prompt.expect(kConverterMissing, PromptAnswer::Yes);
    machine.prompt.expectAny();
    w->mnuErdas_Click();
    ASSERT_EQ(machine.prompt.shown.size(), 2u);
    EXPECT_EQ(machine.prompt.shown[1].text, NoBrowserMessage(machine.shell.opened.back()));
    expectEarlierProject();
}

TEST_F(ErdasTest, ACancelledDialogChangesNothing)
{
    // No answer is queued in openAnswers, so the dialog returns as if cancelled; the converter
    // must not be started and the earlier project must stay as it was.
    InstallTool(machine, "img2tif");
    earlierProject();
    w->mnuErdas_Click();
    ASSERT_EQ(machine.dialogs.openRequests.size(), 1u);
    EXPECT_EQ(machine.dialogs.openRequests[0].title, "Open Large Image");
    EXPECT_EQ(machine.dialogs.openRequests[0].filter, "*.img|*.img");
    EXPECT_TRUE(machine.processes.calls.empty());
    expectEarlierProject();
}

TEST_F(ErdasTest, TheGeoTiffBecomesTheProjectImage)
{
    InstallTool(machine, "img2tif");
    UseRealProcesses(machine);
    const struct {
        const char* folder;
        int width, height;
        float largeImageMode;
    } cases[] = {{"my scenes & more", 1500, 1100, 1}, {"square", 1024, 1024, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const QString folder = data.path() + "/" + c.folder;
        machine.dialogs.openAnswers.push_back(erdasImage(folder, "scene one", c.width, c.height));
        w->mnuErdas_Click();
        EXPECT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
        // The project image is the converted .tif beside the .img under the same base name, and a
        // .tfw must be written beside it.
        EXPECT_EQ(w->Projectimage->text(), folder + "/scene one.tif");
        EXPECT_EQ(w->projdir->text(), folder);
        EXPECT_EQ(w->imagename->text(), "scene one");
        EXPECT_TRUE(QFile::exists(folder + "/scene one.tfw"));
        EXPECT_EQ(w->Label1->text(), QString::number(c.width));
        EXPECT_EQ(w->Label2->text(), QString::number(c.height));
        EXPECT_EQ(w->state().LargeImageMode, c.largeImageMode);
        EXPECT_EQ(w->statusText(), "Image loaded...");
        EXPECT_TRUE(w->Command25->isEnabled());
    }
}

// The converted GeoTIFF's world file is tested as an opened image's is: its
// corner lies on the globe, but its last rows reach past the pole.
TEST_F(ErdasTest, AGeoTiffReachingPastThePoleIsRefusedByItsWorldFile)
{
    InstallTool(machine, "img2tif");
    UseRealProcesses(machine);
    const QString folder = data.path() + "/polar";
    QDir().mkpath(folder);
    RasterLayout layout;
    layout.driver = "HFA";
    layout.type = "Byte";
    layout.bands = 3;
    layout.width = 1100;
    layout.height = 1024;
    // The top edge lies at latitude -89.95 and each row steps 0.0001 south. Over 1024 rows the
    // south edge reaches -89.95 - 0.1024 = -90.0524, which the message shows as -90.05. The corner
    // itself is still on the globe.
    layout.transform = std::array<double, 6>{10, 0.0001, 0, -89.95, 0, -0.0001};
    layout.srs = "EPSG:4326";
    ASSERT_TRUE(WriteRaster(folder + "/scene.img", layout, [](int b, int x, int y) { return (b * 80 + x + y) & 255; }));
    machine.dialogs.openAnswers.push_back(folder + "/scene.img");
    machine.prompt.expectAny();
    w->mnuErdas_Click();
    ASSERT_EQ(machine.prompt.shown.size(), 1u);
    const QString message = machine.prompt.shown[0].text;
    // The prefix names the .tfw made for the converted GeoTIFF, so the refusal comes from the
    // world-file check after conversion, not from the converter.
    EXPECT_TRUE(message.startsWith("The world file '" + folder + "/scene.tfw' does not place the image on the "
                                   "globe: the south edge of the image's 1024 pixel rows lies at latitude -90.05"))
        << message.toStdString();
    EXPECT_TRUE(message.endsWith(", beyond -90.")) << message.toStdString();
    EXPECT_TRUE(w->Projectimage->text().isEmpty());
    EXPECT_FALSE(w->Command25->isEnabled());
}

TEST_F(ErdasTest, AFailedConversionIsReportedAndTheOlderGeoTiffLeftAlone)
{
    // A converter that writes nothing, one that fails with its reason, and
    // the real one on bytes it cannot read and on samples it cannot show.
    const struct {
        const char* name;
        // A negative code selects the real converter; otherwise an empty file stands at the tool's
        // path and the handler returns this code and text without writing anything.
        int exitCode; // < 0: the real converter
        const char* errors;
        bool floatingPoint;
        QString cause; // how the message ends
    } cases[] = {
        {"wrote nothing", 0, "", false, "the converter wrote no new GeoTIFF."},
        {"failed", 4, "img2tif: cannot write 'scene.tif': Permission denied\n", false,
         "the converter ended with code 4: img2tif: cannot write 'scene.tif': Permission denied."},
        {"real", -1, "", false, "the converter ended with code 1: img2tif: '" + data.path()
                                     + "/old/scene.img' is not an ERDAS IMAGINE image"},
        {"real, floating point", -1, "", true, "Float32 samples"},
    };
    // The folder already holds a working scene.tif and scene.tfw from an earlier conversion, and a
    // scene.img that is plain text. oldBytes lets the test prove that no failed case touches that
    // TIFF.
    const QString folder = data.path() + "/old";
    QDir().mkpath(folder);
    // An earlier conversion, with its world file, that would open fine.
    MakeGeoTiff(folder + "/scene.tif", 1024, 1024, 10, 50, 0.0001);
    WriteWorld(folder + "/scene.tfw", WorldLines(10, 50, 0.0001));
    QFile img(folder + "/scene.img");
    ASSERT_TRUE(img.open(QIODevice::WriteOnly));
    img.write("not an ERDAS image");
    img.close();
    QFile before(folder + "/scene.tif");
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray oldBytes = before.readAll();
    before.close();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(machine.programDir() + "/img2tif");
        if (c.exitCode < 0) {
            InstallTool(machine, "img2tif");
            UseRealProcesses(machine);
        } else {
            QFile tool(machine.programDir() + "/img2tif");
            ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
            tool.close();
            const ProcessResult result{true, c.exitCode, QString::fromUtf8(c.errors)};
            machine.processes.handler = [result](const QStringList&, const QString&) { return result; };
        }
        if (c.floatingPoint) {
            RasterLayout layout;
            layout.driver = "HFA";
            layout.type = "Float32";
            layout.bands = 3;
            layout.transform = std::array<double, 6>{10, 0.0001, 0, 50, 0, -0.0001};
            layout.srs = "EPSG:4326";
            QFile::remove(folder + "/scene.img");
            // The floating-point case replaces the text .img with a real Float32 HFA raster, so
            // the real converter reads it and the window refuses it for its sample type.
            ASSERT_TRUE(WriteRaster(folder + "/scene.img", layout, [](int b, int x, int y) { return b + x * 0.5 + y; }));
        }
        machine.processes.calls.clear();
        // A chosen name of another extension still converts <base>.img.
        machine.dialogs.openAnswers.push_back(folder + "/scene.dat");
        machine.prompt.expectAny();
        w->mnuErdas_Click();
        EXPECT_TRUE(machine.prompt.allConsumed());
        ASSERT_EQ(machine.prompt.shown.size(), 1u);
        const QString text = machine.prompt.shown[0].text;
        const QString opening = "The ERDAS image '" + folder + "/scene.img' could not be converted to a GeoTIFF: ";
        EXPECT_TRUE(text.startsWith(opening)) << text.toStdString();
        if (c.exitCode >= 0)
            EXPECT_EQ(text.toStdString(), (opening + c.cause).toStdString());
        else
            EXPECT_TRUE(text.contains(c.cause)) << text.toStdString();
        ASSERT_FALSE(machine.processes.calls.empty());
        // mid(1) drops the program path; the rest is the band order, the input .img and the output
        // .tif beside it.
        EXPECT_EQ(machine.processes.calls[0].argv.mid(1),
                  QStringList({"-rgb", "1", "2", "3", "-i", folder + "/scene.img", "-o", folder + "/scene.tif"}));
        EXPECT_EQ(machine.processes.calls.size(), 1u); // no world file is made for it
        EXPECT_TRUE(w->Projectimage->text().isEmpty());
        EXPECT_FALSE(w->Command25->isEnabled());
        // After any failure the older scene.tif must still hold the bytes it had before the loop.
        QFile after(folder + "/scene.tif");
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), oldBytes);
        machine.prompt.shown.clear();
    }
}

TEST_F(ErdasTest, OnlyAWorldFileMadeForThisConversionPlacesIt)
{
    // A world file of another image lies beside the GeoTIFF; listgeo runs
    // once, and unless it writes a new one the import stops with its reason.
    InstallTool(machine, "img2tif");
    const struct {
        const char* name;
        std::optional<ProcessResult> listgeo; // nothing: the real listgeo
        bool georeferenced;
        const char* cause; // nullptr: the import succeeds
    } cases[] = {
        {"listgeo fails", ProcessResult{true, 1, "TIFFOpen: scene.tif: Permission denied.\nfailure in listgeo\n"},
         true, "listgeo ended with code 1: TIFFOpen: scene.tif: Permission denied. failure in listgeo."},
        {"listgeo writes nothing", ProcessResult{true, 0, ""}, true, "listgeo wrote no new world file."},
        {"the real listgeo on a GeoTIFF that is not georeferenced", std::nullopt, false,
         "listgeo wrote no new world file"},
        {"the real listgeo on a georeferenced GeoTIFF", std::nullopt, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = data.path() + "/" + c.name;
        QDir().mkpath(folder);
        RasterLayout layout;
        layout.driver = "HFA";
        layout.type = "Byte";
        layout.bands = 3;
        layout.width = 1100;
        layout.height = 1024;
        if (c.georeferenced) {
            layout.transform = std::array<double, 6>{10, 0.0001, 0, 50, 0, -0.0001};
            layout.srs = "EPSG:4326";
        }
        ASSERT_TRUE(WriteRaster(folder + "/scene.img", layout, [](int b, int x, int y) { return (b * 80 + x + y) & 255; }));
        // A world file placed at -100, 30 stands in for another image's. If it is read, the
        // project lands in the wrong place. Each failing case must leave its bytes unchanged.
        const QStringList stale = WorldLines(-100, 30, 0.0001);
        WriteWorld(folder + "/scene.tfw", stale);
        QFile staleFile(folder + "/scene.tfw");
        ASSERT_TRUE(staleFile.open(QIODevice::ReadOnly));
        const QByteArray staleBytes = staleFile.readAll();
        staleFile.close();

        const std::optional<ProcessResult> listgeo = c.listgeo;
        // Only listgeo is answered from the case; every other program, the converter included,
        // runs for real through QtProcessRunner. With no case result given, listgeo itself also
        // runs for real.
        machine.processes.handler = [listgeo](const QStringList& argv, const QString& dir) {
            if (listgeo && QFileInfo(argv.front()).fileName() == "listgeo")
                return *listgeo;
            QtProcessRunner real;
            return real.run(argv, dir);
        };
        machine.processes.calls.clear();
        machine.dialogs.openAnswers.push_back(folder + "/scene.img");
        if (c.cause)
            machine.prompt.expectAny();
        w->mnuErdas_Click();
        EXPECT_TRUE(machine.prompt.allConsumed());

        // listgeo must run exactly once in every case: it is neither skipped because a .tfw
        // already exists nor retried after it fails.
        int listgeoRuns = 0;
        for (const auto& call : machine.processes.calls)
            listgeoRuns += QFileInfo(call.argv.front()).fileName() == "listgeo" ? 1 : 0;
        EXPECT_EQ(listgeoRuns, 1);
        QFile world(folder + "/scene.tfw");
        ASSERT_TRUE(world.open(QIODevice::ReadOnly));
        if (c.cause) {
            ASSERT_EQ(machine.prompt.shown.size(), 1u);
            const QString text = machine.prompt.shown[0].text;
            const QString opening = "The world file of the GeoTIFF '" + folder + "/scene.tif' could not be made: ";
            EXPECT_TRUE(text.startsWith(opening + c.cause)) << text.toStdString();
            EXPECT_TRUE(w->Projectimage->text().isEmpty());
            EXPECT_FALSE(w->Command25->isEnabled());
            EXPECT_EQ(world.readAll(), staleBytes); // the user's file is left as it was
        } else {
            EXPECT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
            EXPECT_EQ(w->Projectimage->text(), folder + "/scene.tif");
            const WorldFileRead read = ReadWorldFile(folder + "/scene.tfw");
            ASSERT_TRUE(read.file);
            // The read world file must carry the origin given in layout.transform (10, 50) to
            // within 1e-3, not the stale file's -100, 30.
            EXPECT_NEAR(read.file->C(), 10, 1e-3);
            EXPECT_NEAR(read.file->F(), 50, 1e-3);
        }
        machine.prompt.shown.clear();
    }
}

} // namespace
} // namespace zr
