// File > ERDAS Images: the converter, the dialog, and what a failed
// conversion leaves.
#include "shell/gui/MainWindow.h"
#include "support/IntakeFixtures.h"
#include "support/StandInTools.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

namespace zr {
namespace {

using namespace zr::test;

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
}

TEST_F(ErdasTest, ACancelledDialogChangesNothing)
{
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

TEST_F(ErdasTest, AFailedConversionIsReportedAndTheOlderGeoTiffLeftAlone)
{
    // A converter that writes nothing, one that fails, and the real one on
    // bytes it cannot read.
    const struct {
        const char* name;
        int exitCode;
        const char* cause;
    } cases[] = {
        {"wrote nothing", 0, "the converter wrote no new GeoTIFF."},
        {"failed", 4, "the converter ended with code 4."},
        {"real", -1, "the converter ended with code 1."},
    };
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
            const int code = c.exitCode;
            machine.processes.handler = [code](const QStringList&, const QString&) { return ProcessResult{true, code}; };
        }
        machine.processes.calls.clear();
        // A chosen name of another extension still converts <base>.img.
        machine.dialogs.openAnswers.push_back(folder + "/scene.dat");
        machine.prompt.expect("The ERDAS image '" + folder + "/scene.img' could not be converted to a GeoTIFF: "
                              + c.cause);
        w->mnuErdas_Click();
        EXPECT_TRUE(machine.prompt.allConsumed());
        ASSERT_FALSE(machine.processes.calls.empty());
        EXPECT_EQ(machine.processes.calls[0].argv.mid(1),
                  QStringList({"-rgb", "1", "2", "3", "-i", folder + "/scene.img", "-o", folder + "/scene.tif"}));
        EXPECT_EQ(machine.processes.calls.size(), 1u); // no world file is made for it
        EXPECT_TRUE(w->Projectimage->text().isEmpty());
        EXPECT_FALSE(w->Command25->isEnabled());
        QFile after(folder + "/scene.tif");
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), oldBytes);
        machine.prompt.shown.clear();
    }
}

} // namespace
} // namespace zr
