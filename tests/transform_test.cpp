// Transform end to end through the main window: open, press Transform, and
// check the tree it leaves with tools that know nothing of the program.
#include "shell/gui/MainWindow.h"
#include "support/WindowFixture.h"
#include "support/IntakeFixtures.h"
#include "support/KmlChecks.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace zr {
namespace {

using namespace zr::test;

// Runs on the started main window: data is the temporary root for images, and machine takes the
// queued dialog answers and records prompts, shell-opened files and events.
class TransformTest : public test::StartedWindowTest {
protected:

    // A georeferenced image of the given side in its own folder.
    QString image(const QString& folder, const QString& name, int side, double west = 10, double north = 50)
    {
        // Writes a square JPEG and a .jgw world file next to it; WorldLines places the north-west
        // corner at (west, north) with 0.0001-degree pixels, so a side of 1024 spans 0.1024
        // degrees.
        QDir(data.path()).mkpath(folder);
        const QString path = data.path() + "/" + folder + "/" + name + ".jpg";
        MakeImage(path, side, side, "plasma:");
        WriteWorld(data.path() + "/" + folder + "/" + name + ".jgw", WorldLines(west, north, 0.0001));
        return path;
    }

    void open(const QString& file)
    {
        // The file is queued as the open dialog's answer before the menu handler asks for it.
        machine.dialogs.openAnswers.push_back(file);
        w->mnuFileOpen_Click();
        // Any prompt after opening means the image was refused, and the test stops here.
        ASSERT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
    }
};

struct EndToEndCase {
    int side;
    int depth;
};

TEST_F(TransformTest, OneImageBecomesATreeThatOtherToolsRead)
{
    // Each doubling of the side adds one level: 1024 gives 3 levels, 2048 gives 4 and 4096 gives
    // 5.
    const EndToEndCase cases[] = {{1024, 3}, {2048, 4}, {4096, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        // Each size gets its own folder, so trees from earlier cases do not mix into the checks.
        const QString folder = QString::number(c.side);
        open(image(folder, "area", c.side));
        // With Check3 set, the run hands the root KML to the shell; clearing opened first leaves
        // only this run's file to compare.
        w->Check3->setChecked(true);
        machine.shell.opened.clear();
        w->Command25_Click();
        EXPECT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
        EXPECT_TRUE(w->statusText().contains("successfully")) << w->statusText().toStdString();

        const QString base = data.path() + "/" + folder + "/area";
        const QString root = data.path() + "/" + folder + "/area.kml";
        EXPECT_EQ(machine.shell.opened, QStringList({root}));

        QProcess lint;
        // With --noout, xmllint exits 0 only if the root and every KML under the tree's folder are
        // well-formed XML.
        lint.start("xmllint", QStringList{"--noout", root} + AllKmlFiles(base));
        ASSERT_TRUE(lint.waitForFinished(120000));
        EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();

        const KmlWalk walk = WalkSuperOverlay(root);
        EXPECT_EQ(walk.depth, c.depth);
        // The shallowest leaf equals the depth, so every branch reaches the full depth.
        EXPECT_EQ(walk.shallowestLeaf, c.depth);
        // Every zoom band has its images.
        EXPECT_TRUE(walk.withoutOverlay.isEmpty()) << walk.withoutOverlay.join(" ").toStdString();
        const QStringList files = AllKmlFiles(base);
        // Comparing the files reached through links with every KML file on disk catches nodes that
        // nothing links to.
        EXPECT_EQ(walk.reached, QSet<QString>(files.begin(), files.end())) << "files left unreached";

        // GDAL's super-overlay reader sees the whole image at its place.
        const QString copy = RelativeCopy(data.path() + "/" + folder, data.path() + "/copy" + folder);
        QProcess info;
        info.start("gdalinfo", {"-json", copy + "/area.kml"});
        ASSERT_TRUE(info.waitForFinished(120000));
        ASSERT_EQ(info.exitCode(), 0) << info.readAllStandardError().toStdString();
        const QJsonObject json = QJsonDocument::fromJson(info.readAllStandardOutput()).object();
        EXPECT_EQ(json.value("size").toArray().at(0).toInt(), c.side);
        const QJsonObject corners = json.value("cornerCoordinates").toObject();
        // The corners must match the world file: the upper-left is (10, 50) and the east edge is
        // 10 + side × 0.0001, for example 10.4096 when the side is 4096.
        EXPECT_NEAR(corners.value("upperLeft").toArray().at(0).toDouble(), 10, 1e-9);
        EXPECT_NEAR(corners.value("upperLeft").toArray().at(1).toDouble(), 50, 1e-9);
        EXPECT_NEAR(corners.value("lowerRight").toArray().at(0).toDouble(), 10 + c.side * 0.0001, 1e-9);
    }
}

TEST_F(TransformTest, TheRunLocksTheWindowAndUnlocksItsMenusAtTheEnd)
{
    open(image("lock", "area", 1024));
    int pumps = 0;
    // onPump is called when the run pumps events; only the first call checks, so the nested press
    // below is tried just once.
    machine.events.onPump = [&] {
        if (pumps++ > 0)
            return;
        // Inside the run: the inputs are locked, a second run refused.
        // (Closing the window stops the run: close_during_run_test.)
        EXPECT_FALSE(w->mnuFileOpen->isEnabled());
        EXPECT_FALSE(w->mnuToolsOptions->isEnabled());
        EXPECT_FALSE(w->Check4->isEnabled());
        EXPECT_FALSE(w->Combo2->isEnabled());
        EXPECT_FALSE(w->Command25->isEnabled());
        // This second press comes while the run is going. The single success status and the empty
        // prompt list afterwards show that it cut nothing.
        w->Command25_Click();
    };
    w->Command25_Click();
    machine.events.onPump = nullptr;
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->mnuFileOpen->isEnabled());
    EXPECT_TRUE(w->mnuFileNew->isEnabled());
    EXPECT_TRUE(w->mnuToolsOptions->isEnabled());
    EXPECT_TRUE(w->Command26->property("requestedEnabled").toBool());
    // After a finished run, Transform stays disabled.
    EXPECT_FALSE(w->Command25->isEnabled());
    EXPECT_FALSE(w->Check4->isEnabled()); // until the project is closed
    // One run only: the refused second press cut nothing twice.
    EXPECT_EQ(w->statusText(), "KML files was written successfully...");
    EXPECT_TRUE(machine.prompt.shown.empty());
}

// The levels of detail of one KML file: its own Region's minLodPixels, those
// of its links, and the drawOrder of its overlay.
struct LodFacts {
    // This is the minLodPixels of the first Region outside any NetworkLink; it stays empty when
    // there is none.
    std::optional<int> ownMinLod;
    // Holds every minLodPixels inside NetworkLinks, in document order.
    std::vector<int> linkMinLods;
    // Holds the last drawOrder seen in the file.
    std::optional<int> drawOrder;
};

// Streams the file once. A failed open or a parse error is reported but still returns whatever was
// gathered.
LodFacts ReadLod(const QString& path)
{
    LodFacts facts;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    QXmlStreamReader xml(&f);
    // Counts the NetworkLink elements open at the current point, so a minLodPixels can be told
    // apart as belonging to a link or to the file itself.
    int inLink = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("NetworkLink")) {
                ++inLink;
            } else if (xml.name() == QLatin1String("minLodPixels")) {
                const int value = xml.readElementText().trimmed().toInt();
                if (inLink > 0)
                    facts.linkMinLods.push_back(value);
                else if (!facts.ownMinLod)
                    facts.ownMinLod = value;
            } else if (xml.name() == QLatin1String("drawOrder")) {
                facts.drawOrder = xml.readElementText().trimmed().toInt();
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("NetworkLink")) {
            // Closing a link returns later minLodPixels to the file's own count.
            --inLink;
        }
    }
    EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
    return facts;
}

TEST_F(TransformTest, PairRunOpensTheHighRootFirst)
{
    const QString high = image("hi", "high", 1024);
    const QString low = image("lo", "low", 1024, 10, 50);
    // SkipCheck6Click is raised around setChecked, so checking Check6 here does not run its click
    // handler; it is then lowered, and the run must leave it at 0.
    w->state().SkipCheck6Click = 1;
    w->Check6->setChecked(true);
    w->state().SkipCheck6Click = 0;
    w->List1->setEnabled(true);
    open(high);
    // Command11_Click is pressed after each open; once both images are taken, Transform must be
    // enabled.
    w->Command11_Click();
    open(low);
    w->Command11_Click();
    EXPECT_TRUE(w->Command25->isEnabled());
    w->Check3->setChecked(true);
    w->Command25_Click();
    EXPECT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
    // The high root is opened first.
    EXPECT_EQ(machine.shell.opened, QStringList({data.path() + "/hi/high.kml", data.path() + "/lo/low.kml"}));
    // After a pair run, Check3 is cleared and Combo4 shows LOW.
    EXPECT_FALSE(w->Check3->isChecked());
    EXPECT_EQ(w->Combo4->currentText(), "LOW");
    EXPECT_EQ(w->state().SkipCheck6Click, 0.0f);

    // HIGH appears from 384 pixels on and draws above LOW at every level; the
    // deeper levels of the two trees are alike.
    const struct {
        const char* tree;
        int topMinLod;
        int topDrawOrder;
    } trees[] = {{"hi/high", 384, 26}, {"lo/low", 0, 21}};
    for (const auto& t : trees) {
        SCOPED_TRACE(t.tree);
        const QString base = data.path() + "/" + t.tree;
        const LodFacts root = ReadLod(base + ".kml");
        EXPECT_EQ(root.ownMinLod, 0);
        ASSERT_FALSE(root.linkMinLods.empty());
        for (int lod : root.linkMinLods)
            EXPECT_EQ(lod, t.topMinLod);
        EXPECT_FALSE(root.drawOrder.has_value());

        // These are indexed by level below the root. Level 1's own minLod is the tree's top value
        // (384 for HIGH, 0 for LOW), and levels 2 and 3 use 102 and 134. Levels 1 and 2 link to
        // four children each, and level 3 links to none.
        const int ownMinLod[] = {t.topMinLod, 102, 134};
        const std::vector<int> linkMinLods[] = {{102, 102, 102, 102}, {134, 134, 134, 134}, {}};
        int perLevel[3] = {};
        const QStringList nodes = AllKmlFiles(base);
        for (const QString& node : nodes) {
            SCOPED_TRACE(node.toStdString());
            // The level comes from the underscores in the file name: a name without one is level
            // 1, and a name with two is level 3.
            const int level = int(QFileInfo(node).completeBaseName().count('_')) + 1;
            ASSERT_GE(level, 1);
            ASSERT_LE(level, 3);
            ++perLevel[level - 1];
            const LodFacts facts = ReadLod(node);
            EXPECT_EQ(facts.ownMinLod, ownMinLod[level - 1]);
            EXPECT_EQ(facts.linkMinLods, linkMinLods[level - 1]);
            // drawOrder rises by one per level from the tree's top: HIGH uses 26, 27 and 28, and
            // LOW uses 21, 22 and 23, so HIGH draws above LOW at every level.
            EXPECT_EQ(facts.drawOrder, t.topDrawOrder + level - 1);
        }
        // A quadtree over three levels: one node, then 4, then 16.
        EXPECT_EQ(perLevel[0], 1);
        EXPECT_EQ(perLevel[1], 4);
        EXPECT_EQ(perLevel[2], 16);
    }
}

TEST_F(TransformTest, EachTileOfAMosaicShowsInItsOwnPlace)
{
    // Four coloured 1024 tiles side by side: north-west, north-east,
    // south-west, south-east.
    const double pixel = 0.0001;
    // mid is one tile's width in degrees, 0.1024; it both places the tiles and bounds each tile's
    // box.
    const double mid = 1024 * pixel;
    const struct {
        const char* name;
        const char* fill;
        QColor colour;
        double west, north;
    } tiles[] = {
        {"nw", "xc:red", QColor(255, 0, 0), 10, 50},
        {"ne", "xc:lime", QColor(0, 255, 0), 10 + mid, 50},
        {"sw", "xc:blue", QColor(0, 0, 255), 10, 50 - mid},
        {"se", "xc:yellow", QColor(255, 255, 0), 10 + mid, 50 - mid},
    };
    QDir(data.path()).mkpath("mosaic");
    const QString folder = data.path() + "/mosaic";
    for (const auto& t : tiles) {
        MakeImage(folder + "/" + t.name + ".jpg", 1024, 1024, t.fill);
        WriteWorld(folder + "/" + t.name + ".jgw", WorldLines(t.west, t.north, pixel));
    }
    // The folder is queued for the dialog that Command14_Click asks, and the four tiles become the
    // sources.
    machine.dialogs.folderAnswers.push_back(folder);
    w->Command14_Click();
    ASSERT_TRUE(w->Command25->isEnabled());
    w->Command25_Click();
    ASSERT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
    ASSERT_TRUE(w->statusText().contains("successfully")) << w->statusText().toStdString();

    int overlays[4] = {};
    for (const QString& file : AllKmlFiles(folder)) {
        const KmlFile kml = ParseKml(file);
        ASSERT_TRUE(kml.ok) << file.toStdString() << ": " << kml.error.toStdString();
        if (!kml.hasOverlay)
            continue;
        SCOPED_TRACE(file.toStdString());
        // The tile whose box holds the overlay's box.
        const Box& box = kml.overlay;
        // holder ends as the last tile whose bounds contain the overlay's box, with 1e-9 of slack
        // for rounded coordinates.
        int holder = -1;
        for (int i = 0; i < 4; ++i) {
            const double eps = 1e-9;
            if (box.west >= tiles[i].west - eps && box.east <= tiles[i].west + mid + eps
                && box.north <= tiles[i].north + eps && box.south >= tiles[i].north - mid - eps)
                holder = i;
        }
        ASSERT_GE(holder, 0) << box;
        ++overlays[holder];

        // A relative href is resolved against the folder of the KML that names it.
        const QString href = QFileInfo(kml.icon).isAbsolute()
            ? kml.icon
            : QFileInfo(file).absolutePath() + "/" + kml.icon;
        QImage picture(href);
        ASSERT_FALSE(picture.isNull()) << href.toStdString();
        // Smooth scaling to one pixel gives roughly the mean colour. The channel differences must
        // sum to at most 30; for example, a red tile reading (250, 10, 5) differs by 5 + 10 + 5 =
        // 20.
        picture = picture.scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QColor mean = picture.pixelColor(0, 0);
        const QColor want = tiles[holder].colour;
        EXPECT_LE(std::abs(mean.red() - want.red()) + std::abs(mean.green() - want.green())
                      + std::abs(mean.blue() - want.blue()),
                  30)
            << tiles[holder].name << " shows " << mean.name().toStdString();
    }
    // Each tile drew all its 21 nodes.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(overlays[i], 21) << tiles[i].name;
}

TEST_F(TransformTest, AFailedCutIsReportedAndTheOtherSourcesAreStillCut)
{
    QDir(data.path()).mkpath("tiles");
    const QString folder = data.path() + "/tiles";
    for (const QString& name : QStringList{"a", "b"}) {
        MakeImage(folder + "/" + name + ".jpg", 1024, 1024, "plasma:");
        // a starts at longitude 10 and b at 10.1024, so the two tiles lie side by side.
        WriteWorld(folder + "/" + name + ".jgw", WorldLines(name == QLatin1String("a") ? 10 : 10.1024, 50));
    }
    machine.dialogs.folderAnswers.push_back(folder);
    w->Command14_Click();
    ASSERT_TRUE(w->Command25->isEnabled());
    // The source breaks after it was accepted.
    QFile a(folder + "/a.jpg");
    ASSERT_TRUE(a.open(QIODevice::ReadWrite));
    // Truncating the file to 200 bytes after Command14 has accepted it leaves a broken JPEG that
    // only the cut itself meets.
    a.resize(200);
    a.close();
    // The run is expected to end in one prompt, so one is allowed here.
    machine.prompt.expectAny();
    w->Command25_Click();
    ASSERT_EQ(machine.prompt.shown.size(), 1u);
    const QString message = machine.prompt.shown[0].text;
    // The one image that failed, and the first failure, which names a or its pieces.
    EXPECT_TRUE(message.startsWith("1 image could not be cut")) << message.toStdString();
    // The pattern accepts "a." or "a_", meaning the image or one of its pieces, with an optional
    // "first ".
    EXPECT_TRUE(QRegularExpression("The cut failed (first )?at [^ ]*/a[._]").match(message).hasMatch())
        << message.toStdString();
    EXPECT_FALSE(message.contains("/b_")) << message.toStdString();
    EXPECT_FALSE(w->statusText().contains("successfully")) << w->statusText().toStdString();
    // b was cut whole: its 21 images are there.
    const QStringList bImages = QDir(folder + "/Tgroup1/Sgroup1").entryList({"b*.JPG"}, QDir::Files);
    // b's pieces are written under Tgroup1/Sgroup1 of the source folder; 21 = 1 + 4 + 16 for a
    // 1024 image.
    EXPECT_EQ(bImages.size(), 21);
}

} // namespace
} // namespace zr
