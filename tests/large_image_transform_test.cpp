// Large images through the window: open, press Transform, and check the
// slices and the tree with tools that know nothing of the program.
#include "shell/run/Publication.h"
#include "platform/TextFile.h"
#include "shell/gui/MainWindow.h"
#include "support/DeepRasters.h"
#include "support/IntakeFixtures.h"
#include "support/KmlChecks.h"
#include "support/StandInTools.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <gtest/gtest.h>

#include <array>

namespace zr {
namespace {

using namespace zr::test;

constexpr double kPixel = 0.0001;

class LargeImageTest : public StartedWindowTest {
protected:
    // A georeferenced JPEG of the given size in its own folder.
    QString image(const QString& folder, const QString& name, int w, int h, double west = 10, double north = 50)
    {
        QDir(data.path()).mkpath(folder);
        const QString base = data.path() + "/" + folder + "/" + name;
        MakeImage(base + ".jpg", w, h, "gradient:navy-orange");
        WriteWorld(base + ".jgw", WorldLines(west, north, kPixel));
        return base + ".jpg";
    }

    void openWith(void (MainWindow::*opener)(), const QString& file)
    {
        machine.dialogs.openAnswers.push_back(file);
        (w.get()->*opener)();
        ASSERT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
        ASSERT_TRUE(w->Command25->isEnabled());
    }

    void expectNoMessages()
    {
        EXPECT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
    }

    // The tree under a root: valid XML, every file reached, every node
    // drawn. The root covers the image; GDAL's reader sees each slice's tree
    // (of T x T pixels) where the root's link places it, and the slices
    // together cover the image.
    void expectTree(const QString& root, const Box& image, int t)
    {
        const QString folder = QFileInfo(root).absolutePath();
        ASSERT_TRUE(QFile::exists(root)) << root.toStdString();
        const QStringList files = AllKmlFiles(folder);
        QProcess lint;
        lint.start("xmllint", QStringList{"--noout"} + files);
        ASSERT_TRUE(lint.waitForFinished(120000));
        EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();

        const KmlWalk walk = WalkSuperOverlay(root);
        EXPECT_TRUE(walk.withoutOverlay.isEmpty()) << walk.withoutOverlay.join(" ").toStdString();
        const QSet<QString> all(files.begin(), files.end());
        const QSet<QString> reached = walk.reached + QSet<QString>{root};
        EXPECT_TRUE(reached == all) << "unreached: " << QStringList((all - reached).values()).join(" ").toStdString();

        const KmlFile top = ParseKml(root);
        ASSERT_TRUE(top.ok) << top.error.toStdString();
        expectNear(top.region, image, "root");
        const QString copy = RelativeCopy(folder, data.path() + "/copy-" + QFileInfo(folder).fileName());
        Box covered{-90, 90, -180, 180};
        for (const Link& link : top.links) {
            SCOPED_TRACE(link.href.toStdString());
            ASSERT_TRUE(link.href.startsWith(folder + "/"));
            QProcess info;
            info.start("gdalinfo", {"-json", copy + link.href.mid(folder.size())});
            ASSERT_TRUE(info.waitForFinished(120000));
            ASSERT_EQ(info.exitCode(), 0) << info.readAllStandardError().toStdString();
            const QJsonObject json = QJsonDocument::fromJson(info.readAllStandardOutput()).object();
            EXPECT_EQ(json.value("size").toArray(), (QJsonArray{t, t}));
            const QJsonObject corners = json.value("cornerCoordinates").toObject();
            const Box seen{corners.value("upperLeft").toArray().at(1).toDouble(),
                           corners.value("lowerRight").toArray().at(1).toDouble(),
                           corners.value("lowerRight").toArray().at(0).toDouble(),
                           corners.value("upperLeft").toArray().at(0).toDouble()};
            expectNear(seen, link.region, "slice");
            covered = {std::max(covered.north, seen.north), std::min(covered.south, seen.south),
                       std::max(covered.east, seen.east), std::min(covered.west, seen.west)};
        }
        expectNear(covered, image, "slices together");
    }

    // Multi Resolution Imagery ticked, then each image opened and listed.
    void listPair(const QString& high, const QString& low)
    {
        w->state().SkipCheck6Click = 1;
        w->Check6->setChecked(true);
        w->state().SkipCheck6Click = 0;
        for (const QString& file : {high, low}) {
            machine.dialogs.openAnswers.push_back(file);
            w->mnuFileOpen_Click();
            w->Command11_Click();
        }
    }

    static void expectNear(const Box& got, const Box& want, const char* what)
    {
        EXPECT_NEAR(got.north, want.north, 1e-9) << what;
        EXPECT_NEAR(got.south, want.south, 1e-9) << what;
        EXPECT_NEAR(got.east, want.east, 1e-9) << what;
        EXPECT_NEAR(got.west, want.west, 1e-9) << what;
    }

    static Box imageBox(double west, double north, int w, int h)
    {
        return {north, north - h * kPixel, west + w * kPixel, west};
    }
};

TEST_F(LargeImageTest, BothOpenersSliceAndTransformA5000By3000Image)
{
    const struct {
        const char* folder;
        void (MainWindow::*opener)();
    } cases[] = {{"Large Image Slicer", &MainWindow::Command29_Click},
                 {"Open Image \u00e9t\u00e9 100%", &MainWindow::mnuFileOpen_Click}};
    for (const auto& c : cases) {
        const QString folder = QString::fromUtf8(c.folder);
        SCOPED_TRACE(folder.toStdString());
        openWith(c.opener, image(folder, "aerial", 5000, 3000));
        EXPECT_EQ(w->state().LargeImageMode, 1.0f);
        QMap<QString, int> placings;
        Publication::SetBeforePlacing([&](const QString& target) { ++placings[target]; });
        w->Command25_Click();
        Publication::SetBeforePlacing({});
        expectNoMessages();
        EXPECT_TRUE(w->statusText().contains("successfully")) << w->statusText().toStdString();

        // Six 2048 slices, each full size with its world file.
        const QString slices = data.path() + "/" + folder + "/aerialL";
        for (int k = 0; k < 6; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(QImageReader(slices + QStringLiteral("/aerial_%1.JPG").arg(k)).size(), QSize(2048, 2048));
            EXPECT_TRUE(QFile::exists(slices + QStringLiteral("/aerial_%1.jgw").arg(k)));
        }
        EXPECT_EQ(w->tilesdirr->text(), slices);
        EXPECT_TRUE(w->Projectimage->text().isEmpty());
        // The slices' pyramids were cut as the slices were written: the run
        // over the slice folder left them as they were, each put in place once.
        QDirIterator tiles(slices + "/Tgroup1", {"*.JPG"}, QDir::Files, QDirIterator::Subdirectories);
        int cut = 0;
        for (; tiles.hasNext(); ++cut)
            EXPECT_EQ(placings.value(tiles.next()), 1) << tiles.filePath().toStdString();
        EXPECT_EQ(cut, 6 * 85); // the images of six 2048 pyramids
        EXPECT_TRUE(w->Command26->property("requestedEnabled").toBool());
        EXPECT_TRUE(w->mnuFileOpen->isEnabled());
        expectTree(slices + "/Default.kml", imageBox(10, 50, 5000, 3000), 2048);
    }
}

TEST_F(LargeImageTest, PairWhoseFirstImageIsLargeCutsTheSecondAsASingleImage)
{
    const QString big = image("big", "big", 1500, 1100);
    const QString small = image("small", "small", 1024, 1024, 11, 50);
    // Another image beside the second: a single-image run leaves it alone.
    image("small", "other", 1024, 1024, 12, 50);
    w->state().SkipCheck6Click = 1;
    w->Check6->setChecked(true);
    w->state().SkipCheck6Click = 0;
    openWith(&MainWindow::Command29_Click, big);
    w->Command11_Click();
    openWith(&MainWindow::Command29_Click, small);
    w->Command11_Click();

    bool unlockedDuringRun = false;
    machine.events.onPump = [&] {
        if (w->runInProgress() && w->mnuFileOpen->isEnabled())
            unlockedDuringRun = true;
    };
    w->Command25_Click();
    machine.events.onPump = nullptr;
    expectNoMessages();
    EXPECT_FALSE(unlockedDuringRun);
    EXPECT_TRUE(w->mnuFileOpen->isEnabled());

    const QString bigRoot = data.path() + "/big/bigL/Default.kml";
    const QString smallRoot = data.path() + "/small/small.kml";
    EXPECT_EQ(machine.shell.opened, QStringList({bigRoot, smallRoot}));
    expectTree(bigRoot, imageBox(10, 50, 1500, 1100), 1024);
    expectTree(smallRoot, imageBox(11, 50, 1024, 1024), 1024);
    // Only the second image was cut beside it.
    EXPECT_TRUE(QDir(data.path() + "/small/small").exists());
    EXPECT_FALSE(QDir(data.path() + "/small/other").exists());
    EXPECT_TRUE(QDir(data.path() + "/small/Tgroup1").entryList({"other*"}, QDir::Files).isEmpty());
    // The pair survived the slice run in between.
    EXPECT_TRUE(w->Check6->isChecked());
    EXPECT_EQ(w->List1->count(), 2);
    EXPECT_EQ(w->state().SkipCheck6Click, 0.0f);
}

// Images opened as a user opens them: each pair image is cut by its own
// size, whatever the image opened last left behind, in either position.
TEST_F(LargeImageTest, EachPairImageIsCutByItsOwnSize)
{
    struct PairImage {
        const char* name;
        int width, height;
        int sliceSize; // 0: a square of its class, cut as it is
    };
    // openedLast: a square image looked at after the pair was listed.
    const struct {
        const char* title;
        PairImage high, low;
        bool openedLast;
    } cases[] = {
        {"large HIGH", {"aerial", 3000, 2000, 1024}, {"overview", 1024, 1024, 0}, false},
        {"large LOW", {"detail", 1024, 1024, 0}, {"region", 1500, 1100, 1024}, true},
        {"both large", {"city", 1100, 1500, 1024}, {"county", 2100, 2300, 2048}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        w.reset();
        machine.shell.opened.clear();
        machine.prompt.shown.clear();
        w = std::make_unique<MainWindow>(machine.platform());
        w->start();
        w->state().SkipCheck6Click = 1;
        w->Check6->setChecked(true);
        w->state().SkipCheck6Click = 0;

        QString roots[2];
        Box boxes[2];
        double west = 10;
        int i = 0;
        for (const PairImage& p : {c.high, c.low}) {
            const QString folder = QStringLiteral("%1/%2").arg(c.title, p.name);
            machine.dialogs.openAnswers.push_back(image(folder, p.name, p.width, p.height, west, 50));
            w->mnuFileOpen_Click();
            w->Command11_Click();
            boxes[i] = imageBox(west, 50, p.width, p.height);
            roots[i] = data.path() + "/" + folder + "/"
                + (p.sliceSize ? QStringLiteral("%1L/Default.kml").arg(p.name) : QStringLiteral("%1.kml").arg(p.name));
            west += 1;
            ++i;
        }
        if (c.openedLast) {
            machine.dialogs.openAnswers.push_back(image(QStringLiteral("%1/look").arg(c.title), "look", 1024, 1024));
            w->mnuFileOpen_Click();
            w->Command11_Click(); // the pair is full: not listed
        }
        ASSERT_EQ(w->List1->count(), 2);
        // The image opened last is a square: the window holds no large image.
        EXPECT_EQ(w->state().LargeImageMode, 0.0f);
        w->Command25_Click();
        expectNoMessages();
        EXPECT_TRUE(w->statusText().contains("successfully")) << w->statusText().toStdString();
        EXPECT_EQ(machine.shell.opened.join(" | ").toStdString(), (roots[0] + " | " + roots[1]).toStdString());
        const PairImage* images[] = {&c.high, &c.low};
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(images[k]->name);
            expectTree(roots[k], boxes[k], images[k]->sliceSize ? images[k]->sliceSize : 1024);
        }
        EXPECT_FALSE(QDir(data.path() + "/" + c.title + "/look/look").exists());
    }
}

TEST_F(LargeImageTest, APairImageThatWasNotCutIsNamedAndNotOpened)
{
    const QString big = image("big", "big", 1500, 1100);
    const QString small = image("small", "small", 1024, 1024, 11, 50);
    // A file stands where the slice folder of the first image belongs.
    WriteWorld(data.path() + "/big/bigL", {"mine"});
    listPair(big, small);
    machine.prompt.expectAny();
    w->Command25_Click();
    EXPECT_TRUE(machine.prompt.allConsumed());
    ASSERT_EQ(machine.prompt.shown.size(), 1u);
    const QString bigRoot = data.path() + "/big/bigL/Default.kml";
    const QString smallRoot = data.path() + "/small/small.kml";
    // One message at the end: each image, and whether its KML was written.
    const QString message = machine.prompt.shown[0].text;
    EXPECT_TRUE(message.startsWith("The HIGH image '" + big
                                   + "' was not transformed, and no KML file was written for it: the folder '"))
        << message.toStdString();
    EXPECT_TRUE(message.endsWith("\nThe LOW image '" + small + "' was transformed, and its KML file '" + smallRoot
                                 + "' was written."))
        << message.toStdString();

    // The second image is cut all the same; only its root is handed on.
    EXPECT_EQ(machine.shell.opened, QStringList{smallRoot});
    expectTree(smallRoot, imageBox(11, 50, 1024, 1024), 1024);
    EXPECT_EQ(w->statusText(), "Transformation was not complete: " + bigRoot + " was not written...");
}

// A pair image is checked when it is opened, but a pair comes back from a
// project file as it was listed: a world file changed since then reaches
// the slicer, which cuts nothing of an image it cannot place.
TEST_F(LargeImageTest, APairImageWhoseWorldFileNowReachesPastThePoleIsNotSliced)
{
    const QString big = image("big", "big", 1500, 1100);
    const QString small = image("small", "small", 1024, 1024, 11, 50);
    listPair(big, small);
    WriteWorld(data.path() + "/big/big.jgw", WorldLines(10, -89.95, kPixel));
    const QString smallRoot = data.path() + "/small/small.kml";
    machine.prompt.expect("The HIGH image '" + big + "' was not transformed, and no KML file was written for it: "
                          "its world file '" + data.path()
                          + "/big/big.jgw' does not place it on the globe: the south edge of the image's 1100 pixel "
                            "rows lies at latitude -90.06, beyond -90.\nThe LOW image '" + small
                          + "' was transformed, and its KML file '" + smallRoot + "' was written.");
    w->Command25_Click();
    EXPECT_TRUE(machine.prompt.allConsumed()) << machine.prompt.texts().join("|").toStdString();
    EXPECT_TRUE(QDir(data.path() + "/big/bigL").entryList(QDir::Files).isEmpty());
    EXPECT_EQ(machine.shell.opened, QStringList{smallRoot});
    EXPECT_EQ(w->statusText(),
              "Transformation was not complete: " + data.path() + "/big/bigL/Default.kml was not written...");
}

class Jpeg2000Test : public LargeImageTest {
protected:
    void SetUp() override
    {
        LargeImageTest::SetUp();
        InstallTool(machine, "mrsidgeodecode_win");
        UseRealProcesses(machine);
    }

    QString jpeg2000(const QString& folder, const QString& name, int w, int h)
    {
        QDir(data.path()).mkpath(folder);
        const QString base = data.path() + "/" + folder + "/" + name;
        MakeImage(base + ".src.png", w, h, "gradient:navy-orange");
        MakeJpeg2000(base + ".jp2", base + ".src.png", 10, 50, kPixel);
        QFile::remove(base + ".src.png");
        return base + ".jp2";
    }
};

TEST_F(Jpeg2000Test, DecodedWindowBySliceAndTransformed)
{
    const QString file = jpeg2000("scans & co", "scan", 2500, 1100);
    // Files of the user's that carry the decoder's probe names.
    const QString folder = data.path() + "/scans & co";
    WriteWorld(folder + "/1.jgw", {"mine"});
    WriteWorld(folder + "/info.txt", {"my notes"});
    openWith(&MainWindow::mnuFileOpen_Click, file);

    QStringList progress;
    machine.events.onPump = [&] {
        if (progress.isEmpty() || progress.back() != w->statusText())
            progress << w->statusText();
    };
    w->Command25_Click();
    machine.events.onPump = nullptr;
    expectNoMessages();
    EXPECT_TRUE(progress.contains("Transforming image 6 of 6... ")) << progress.join("|").toStdString();

    const QString classFolder = folder + "/DefaultC";
    for (int row = 1; row <= 2; ++row) {
        for (int col = 1; col <= 3; ++col) {
            const QString slice = classFolder + QStringLiteral("/scan%1-%2").arg(col).arg(row);
            EXPECT_EQ(QImageReader(slice + ".jpg").size(), QSize(1024, 1024));
            EXPECT_TRUE(QFile::exists(slice + ".jgw"));
        }
    }
    for (const QString& letter : {"A", "B"})
        EXPECT_TRUE(QDir(folder + "/Default" + letter).exists());
    EXPECT_EQ(w->tilesdirr->text(), classFolder);
    expectTree(classFolder + "/Default.kml", imageBox(10, 50, 2500, 1100), 1024);

    // The user's files are as they were, and the probe left nothing beside them.
    EXPECT_EQ(*ReadTextLines(folder + "/1.jgw"), QStringList({"mine"}));
    EXPECT_EQ(*ReadTextLines(folder + "/info.txt"), QStringList({"my notes"}));
    EXPECT_FALSE(QFile::exists(folder + "/1.jpg"));
}

TEST_F(Jpeg2000Test, AnImageWithItsOwnGeoreferencingLandsByItsWorldFile)
{
    // The program reads and checks the .j2w; the image's own placement, 10
    // degrees away or in metres, must not move the tree.
    const struct {
        const char* name;
        std::array<double, 6> embedded;
        const char* srs;
    } cases[] = {
        {"degrees elsewhere", {20, kPixel, 0, 40, 0, -kPixel}, "EPSG:4326"},
        {"UTM metres", {500000, 10, 0, 5500000, 0, -10}, "EPSG:32632"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = data.path() + "/" + c.name;
        QDir().mkpath(folder);
        RasterLayout layout;
        layout.driver = "JP2OpenJPEG";
        layout.type = "Byte";
        layout.bands = 3;
        layout.width = 1500;
        layout.height = 1100;
        layout.options = {"REVERSIBLE=YES", "QUALITY=100"};
        layout.transform = c.embedded;
        layout.srs = c.srs;
        ASSERT_TRUE(WriteRaster(folder + "/scan.jp2", layout, [](int b, int x, int y) { return (b * 90 + x / 7 + y / 5) & 255; }));
        WriteWorld(folder + "/scan.j2w", WorldLines(10, 50, kPixel));

        openWith(&MainWindow::mnuFileOpen_Click, folder + "/scan.jp2");
        w->Command25_Click();
        expectNoMessages();
        expectTree(folder + "/DefaultC/Default.kml", imageBox(10, 50, 1500, 1100), 1024);
        w->mnuFileClose_Click();
        machine.prompt.shown.clear();
    }
}

} // namespace
} // namespace zr
