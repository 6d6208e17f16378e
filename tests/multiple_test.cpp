// Multiple through the main window: each folder of the folder list gets its
// super-overlay and the master KML links them; a folder that cannot be cut
// is left out and named.
#include "kml_pyramid_fixture.h"
#include "platform/Magick.h"
#include "platform/NumberText.h"
#include "shell/gui/MainWindow.h"
#include "support/IntakeFixtures.h"
#include "support/KmlChecks.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QRegularExpression>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <gtest/gtest.h>

namespace zr {
namespace {

using namespace zr::test;

constexpr double kPixel = 0.0001;

class MultipleTest : public StartedWindowTest {
protected:
    // `count` source tiles of one side, west to east from `west`, with their
    // world files; `cut` adds the pyramid a cut leaves (empty images).
    QString tiles(const QString& folder, int side, int count, double west, double north, bool cut,
                  const QString& fill = "xc:green")
    {
        const QString dir = data.path() + "/" + folder;
        QDir().mkpath(dir);
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("t%1").arg(i);
            EXPECT_TRUE(MagickConvert({"-size", QStringLiteral("%1x%1").arg(side), fill, "-depth", "8",
                                       dir + "/" + name + ".png"})
                            .ok);
            WriteWorld(dir + "/" + name + ".pgw", WorldLines(west + i * side * kPixel, north, kPixel));
        }
        if (cut) {
            QStringList names;
            for (int i = 0; i < count; ++i)
                names << QStringLiteral("t%1").arg(i);
            MakeCutPyramid(dir, side == 1024 ? TileClass::Size1024 : TileClass::Size2048, names);
        }
        return dir;
    }

    void folderList(const QStringList& folders)
    {
        w->Check2->setChecked(true);
        for (const QString& f : folders)
            w->List2->addItem(f);
        w->kmlpath->setText(data.path());
    }

    QString master() const { return data.path() + "/Default.kml"; }
};

struct OrderCase {
    const char* order;
    const char* minLodLine;
};

class MultipleOrder : public MultipleTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(MultipleOrder, TwoFoldersUnderOneMasterKml)
{
    const QString north = tiles("north", 1024, 2, 10, 50, true);
    const QString south = tiles("south", 2048, 1, 9.5, 49.8, true);
    folderList({north, south});
    w->Combo4->setEditText(GetParam().order);
    w->Check3->setChecked(true);
    w->state().KmlOnlyMode = 1;
    w->Command19_Click();

    EXPECT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
    EXPECT_EQ(w->statusText(), "Project files was written successfully...");
    // Only the master is opened, once; Check3 is as it was.
    EXPECT_EQ(machine.shell.opened, QStringList{master()});
    EXPECT_TRUE(w->Check3->isChecked());
    EXPECT_EQ(w->tilescount->text(), "1");
    EXPECT_EQ(w->state().ResultKmlPath, master());
    EXPECT_EQ(w->kmlpath->text(), data.path());

    const QByteArray bytes = ReadBytes(master());
    EXPECT_TRUE(bytes.contains(QByteArray("\r\n") + GetParam().minLodLine + "\r\n")) << bytes.toStdString();
    const KmlFile kml = ParseKml(master());
    ASSERT_TRUE(kml.ok) << kml.error.toStdString();
    EXPECT_NEAR(kml.region.north, 50, 1e-12);
    EXPECT_NEAR(kml.region.south, 49.8 - 2048 * kPixel, 1e-12);
    EXPECT_NEAR(kml.region.west, 9.5, 1e-12);
    EXPECT_NEAR(kml.region.east, 10 + 2 * 1024 * kPixel, 1e-12);
    ASSERT_EQ(kml.links.size(), 2u);
    EXPECT_EQ(kml.links[0].name, "Default0");
    EXPECT_EQ(kml.links[0].href, north + "/Default0.kml");
    EXPECT_EQ(kml.links[1].href, south + "/Default1.kml");
    // Each link leads to a root whose Region is that folder's.
    const KmlFile southRoot = ParseKml(kml.links[1].href);
    ASSERT_TRUE(southRoot.ok);
    EXPECT_NEAR(southRoot.region.west, 9.5, 1e-12);
    EXPECT_EQ(ParseKml(kml.links[0].href).links.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Orders, MultipleOrder,
                         ::testing::Values(OrderCase{"LOW", "       <minLodPixels>0</minLodPixels>"},
                                           OrderCase{"HIGH", "            <minLodPixels>384</minLodPixels>"}),
                         [](const auto& info) { return std::string(info.param.order); });

TEST_F(MultipleTest, FoldersThatCannotBeCutAreLeftOutAndNamed)
{
    const QString a = tiles("a", 1024, 1, 10, 50, true);
    // Refused right after a 1024 folder: nothing of that folder's class or
    // bounds may carry over to it.
    QDir().mkpath(data.path() + "/empty");
    // Not a square of a class.
    QDir().mkpath(data.path() + "/odd");
    MakeImage(data.path() + "/odd/odd.png", 1500, 1100);
    WriteWorld(data.path() + "/odd/odd.pgw", WorldLines(0, 40));
    const QString c = tiles("c", 2048, 1, 11, 49, true);
    folderList({a, data.path() + "/empty", data.path() + "/odd", c});
    w->state().KmlOnlyMode = 1;
    w->Check3->setChecked(true);
    machine.prompt.expectAny();
    w->Command19_Click();

    ASSERT_EQ(machine.prompt.shown.size(), 1u);
    const QString message = machine.prompt.shown[0].text;
    EXPECT_TRUE(message.startsWith("The master KML file " + master() + " was written without these folders:"))
        << message.toStdString();
    EXPECT_TRUE(message.contains(data.path() + "/odd: its images are not squares")) << message.toStdString();
    EXPECT_TRUE(message.contains(data.path() + "/empty: the folder was refused")) << message.toStdString();
    EXPECT_NE(w->statusText(), "Project files was written successfully...");
    EXPECT_FALSE(QFile::exists(data.path() + "/empty/Default1.kml"));
    EXPECT_FALSE(QFile::exists(data.path() + "/odd/Default2.kml"));

    const KmlFile kml = ParseKml(master());
    ASSERT_TRUE(kml.ok);
    ASSERT_EQ(kml.links.size(), 2u);
    EXPECT_EQ(kml.links[0].href, a + "/Default0.kml");
    EXPECT_EQ(kml.links[1].href, c + "/Default3.kml");
    EXPECT_TRUE(QFile::exists(c + "/Default3.kml"));
    // The union is the two folders written, not the one at 0, 40.
    EXPECT_NEAR(kml.region.west, 10, 1e-12);
    EXPECT_NEAR(kml.region.north, 50, 1e-12);
    // A run with left-out folders still opens what it wrote.
    EXPECT_EQ(machine.shell.opened, QStringList{master()});
}

// No folder got its tree: no master, and one message that names each
// folder. One folder picked is no list, nor is one folder whose images went
// into two class folders.
TEST_F(MultipleTest, NothingWrittenNoMaster)
{
    const QString empty = data.path() + "/empty";
    QDir().mkpath(empty);
    w->state().KmlOnlyMode = 1;
    folderList({empty});
    machine.prompt.expectAny();
    w->Command19_Click();
    ASSERT_EQ(machine.prompt.shown.size(), 1u);
    EXPECT_EQ(machine.prompt.shown[0].text.toStdString(),
              "The folder got no KML files of this run, so no master KML file was written:\n" + empty.toStdString()
                  + ": the folder was refused.");
    EXPECT_FALSE(QFile::exists(master()));

    // A folder of two squares of two sizes, both cut short after it was
    // chosen: they are copied into two class folders, and neither is cut.
    // The slices of a large image beside them, and their pyramids, are this
    // run's, not an earlier run's.
    machine.prompt.shown.clear();
    w->mnuFileNew_Click();
    const QString maps = tiles("maps", 1024, 1, 10, 50, false, "plasma:");
    ASSERT_TRUE(MagickConvert({"-size", "2048x2048", "plasma:", "-depth", "8", maps + "/u.png"}).ok);
    WriteWorld(maps + "/u.pgw", WorldLines(11, 50, kPixel));
    ASSERT_TRUE(MagickConvert({"-size", "1500x1100", "plasma:", "-depth", "8", maps + "/wide.png"}).ok);
    WriteWorld(maps + "/wide.pgw", WorldLines(12, 50, kPixel));
    machine.dialogs.folderAnswers.push_back(maps);
    w->Command14_Click();
    for (const QString& image : {maps + "/t0.png", maps + "/u.png"}) {
        QFile cut(image);
        ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
        ASSERT_TRUE(cut.resize(cut.size() / 3));
    }
    ASSERT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
    machine.prompt.expectAny();
    w->Command25_Click();
    ASSERT_EQ(machine.prompt.shown.size(), 1u) << machine.prompt.texts().join("|").toStdString();
    const QStringList lines = machine.prompt.shown[0].text.split('\n');
    ASSERT_EQ(lines.size(), 3) << lines.join("|").toStdString();
    EXPECT_EQ(lines[0], "No folder got KML files of this run, so no master KML file was written:");
    EXPECT_TRUE(lines[1].startsWith(maps + "/DefaultB: 1 image could not be cut")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(maps + "/DefaultC: 1 image could not be cut")) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].contains(" No KML file of this folder was written. The cut failed")) << lines[2].toStdString();
    EXPECT_FALSE(QFile::exists(maps + "/Default.kml"));
}

TEST_F(MultipleTest, AMissingOutputFolderIsReportedAndNothingOpened)
{
    const QString a = tiles("a", 1024, 1, 10, 50, true);
    folderList({a});
    w->kmlpath->setText(data.path() + "/no such folder");
    w->Check3->setChecked(true);
    w->state().KmlOnlyMode = 1;
    machine.prompt.expectAny();
    w->Command19_Click();
    ASSERT_EQ(machine.prompt.shown.size(), 1u);
    EXPECT_TRUE(machine.prompt.shown[0].text.startsWith("76 Path not found")) << machine.prompt.shown[0].text.toStdString();
    EXPECT_TRUE(machine.shell.opened.isEmpty());
    EXPECT_TRUE(w->Check3->isChecked());
    EXPECT_EQ(w->kmlpath->text(), data.path() + "/no such folder");
}

// The pixel of the source image that GDAL reads back through a folder's root.
QString GdalPixel(const QString& root, double lon, double lat)
{
    QProcess loc;
    loc.start("gdallocationinfo", {"-valonly", "-wgs84", root, NumberText(lon), NumberText(lat)});
    loc.waitForFinished(120000);
    const QStringList v = QString::fromUtf8(loc.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return v.size() >= 3 ? QStringLiteral("%1,%2,%3").arg(v[0], v[1], v[2]) : QStringLiteral("none");
}

TEST_F(MultipleTest, TransformCutsTwoFoldersThatGdalReadsBack)
{
    struct Folder {
        QString name;
        int side;
        int count;
        double west, north;
        QString dir;
    };
    Folder folders[] = {{"ones 1024", 1024, 2, 10, 50, {}}, {QString::fromUtf8("twos ü 2048"), 2048, 1, 10.5, 49.9, {}}};
    for (Folder& f : folders)
        f.dir = tiles(f.name, f.side, f.count, f.west, f.north, false, "plasma:");

    w->Check2->setChecked(true);
    for (const Folder& f : folders) {
        machine.dialogs.folderAnswers.push_back(f.dir);
        w->Command14_Click();
        w->Command15_Click();
    }
    machine.dialogs.folderAnswers.push_back(data.path());
    w->Command24_Click();
    w->Combo2->setEditText("PNG"); // lossless pyramid images
    w->Check3->setChecked(true);
    ASSERT_TRUE(w->Command25->isEnabled());
    w->Command25->click();
    ASSERT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
    EXPECT_EQ(w->statusText(), "Project files was written successfully...");
    EXPECT_EQ(machine.shell.opened, QStringList{master()});
    EXPECT_TRUE(w->Command26->isEnabled());
    EXPECT_TRUE(w->Command30->isEnabled());

    const KmlFile kml = ParseKml(master());
    ASSERT_TRUE(kml.ok) << kml.error.toStdString();
    ASSERT_EQ(kml.links.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const Folder& f = folders[i];
        SCOPED_TRACE(f.name.toStdString());
        // The folder's squares were copied into its class folder, which was cut.
        const QString classDir = f.dir + (f.side == 1024 ? "/DefaultC" : "/DefaultB");
        const QString root = kml.links[i].href;
        ASSERT_TRUE(QFileInfo(root).isFile()) << root.toStdString();
        EXPECT_EQ(QFileInfo(root).path(), classDir);
        const KmlWalk walk = WalkSuperOverlay(root);
        EXPECT_EQ(walk.depth, f.side == 1024 ? 3 : 4);
        EXPECT_TRUE(walk.withoutOverlay.isEmpty()) << walk.withoutOverlay.join(" ").toStdString();

        // GDAL's super-overlay reader sees the folder's first tile at its place
        // and with its pixels.
        const QString copy = RelativeCopy(classDir, data.path() + QStringLiteral("/copy%1").arg(i));
        const QString copiedRoot = copy + "/" + QFileInfo(root).fileName();
        QProcess info;
        info.start("gdalinfo", {"-json", copiedRoot});
        ASSERT_TRUE(info.waitForFinished(120000));
        ASSERT_EQ(info.exitCode(), 0) << info.readAllStandardError().toStdString();
        const QJsonObject json = QJsonDocument::fromJson(info.readAllStandardOutput()).object();
        EXPECT_EQ(json.value("size").toArray().at(0).toInt(), f.side);
        const QJsonArray ul = json.value("cornerCoordinates").toObject().value("upperLeft").toArray();
        EXPECT_NEAR(ul.at(0).toDouble(), f.west, 1e-9);
        EXPECT_NEAR(ul.at(1).toDouble(), f.north, 1e-9);

        const QImage source(f.dir + "/t0.png");
        ASSERT_EQ(source.width(), f.side);
        const int points[][2] = {{0, 0}, {f.side - 1, f.side - 1}, {f.side / 2 + 3, 17}, {129, f.side - 300}};
        for (const auto& p : points) {
            const QRgb want = source.pixel(p[0], p[1]);
            const double lon = f.west + (p[0] + 0.5) * kPixel;
            const double lat = f.north - (p[1] + 0.5) * kPixel;
            EXPECT_EQ(GdalPixel(copiedRoot, lon, lat),
                      QStringLiteral("%1,%2,%3").arg(qRed(want)).arg(qGreen(want)).arg(qBlue(want)))
                << "pixel " << p[0] << "," << p[1];
        }
    }
}

// A folder of the list with an image cut short: its cut fails, so the run
// names that folder at its end, links only the whole tree, and never says
// it was written successfully.
TEST_F(MultipleTest, AFolderWhoseCutFailedIsNamedAndNotLinked)
{
    const QString good = tiles("good", 1024, 2, 10, 50, false);
    const QString bad = tiles("bad", 1024, 2, 11, 50, false, "plasma:");
    // Its header still measures; its rows end a third of the way down.
    QFile cut(bad + "/t1.png");
    ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
    ASSERT_TRUE(cut.resize(cut.size() / 3));
    cut.close();
    w->Check2->setChecked(true);
    for (const QString& f : {good, bad}) {
        machine.dialogs.folderAnswers.push_back(f);
        w->Command14_Click();
        w->Command15_Click();
    }
    machine.dialogs.folderAnswers.push_back(data.path());
    w->Command24_Click();
    w->Check3->setChecked(true);
    ASSERT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
    machine.prompt.expectAny();
    w->Command25->click();

    // One message, at the end, naming the folder and why.
    ASSERT_EQ(machine.prompt.shown.size(), 1u) << machine.prompt.texts().join("|").toStdString();
    const QStringList lines = machine.prompt.shown[0].text.split('\n');
    ASSERT_EQ(lines.size(), 2) << lines.join("|").toStdString();
    EXPECT_EQ(lines[0], "The master KML file " + master() + " was written without this folder:");
    // One damaged image is one failure; the KML files not written are this
    // folder's alone; the failure is quoted in a sentence of its own.
    EXPECT_TRUE(lines[1].contains(QRegularExpression(
        "^" + QRegularExpression::escape(bad) + "/DefaultC: 1 image could not be cut, so [1-9][0-9]* of the [1-9][0-9]* tile "
        "images are missing\\..* No KML file of this folder was written\\. The cut failed (first )?at "
        + QRegularExpression::escape(bad) + "/DefaultC/t1\\.png: .*\\.$")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains("t1")) << lines[1].toStdString();
    EXPECT_EQ(w->statusText(), "Project files were written without some folders...");

    // The master links the whole tree alone, and that tree walks.
    const KmlFile kml = ParseKml(master());
    ASSERT_TRUE(kml.ok) << kml.error.toStdString();
    ASSERT_EQ(kml.links.size(), 1u);
    EXPECT_EQ(kml.links[0].href, good + "/DefaultC/Default0.kml");
    const KmlWalk walk = WalkSuperOverlay(kml.links[0].href);
    EXPECT_TRUE(walk.withoutOverlay.isEmpty()) << walk.withoutOverlay.join(" ").toStdString();
    EXPECT_EQ(ParseKml(kml.links[0].href).links.size(), 2u);
    EXPECT_NEAR(kml.region.east, 10 + 2 * 1024 * kPixel, 1e-12);
    EXPECT_EQ(machine.shell.opened, QStringList{master()});
}

} // namespace
} // namespace zr
