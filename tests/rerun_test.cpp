// Runs over a tree an earlier run made, through the window: a run that fails
// leaves the earlier tree as it was and says how much is missing; a run that
// succeeds shows the source as it is now and links nothing of the earlier one.
#include "shell/gui/MainWindow.h"
#include "support/FileHashes.h"
#include "support/IntakeFixtures.h"
#include "support/KmlChecks.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <gtest/gtest.h>

namespace zr {
namespace {

using namespace zr::test;

constexpr double kPixel = 0.0001;

class RerunTest : public StartedWindowTest {
protected:
    // A georeferenced JPEG in a folder of its own under the data folder.
    QString image(const QString& folder, int w, int h)
    {
        QDir(data.path()).mkpath(folder);
        const QString base = data.path() + "/" + folder + "/aerial";
        MakeImage(base + ".jpg", w, h, "gradient:navy-orange");
        WriteWorld(base + ".jgw", WorldLines(10, 50, kPixel));
        return base + ".jpg";
    }

    void open(const QString& file)
    {
        machine.dialogs.openAnswers.push_back(file);
        w->mnuFileOpen_Click();
        ASSERT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
        ASSERT_TRUE(w->Command25->isEnabled());
    }

    // Opens the image, transforms it and expects the run to end well.
    void transformWell(const QString& file)
    {
        open(file);
        w->Command25_Click();
        EXPECT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
        EXPECT_TRUE(w->statusText().contains("successfully")) << w->statusText().toStdString();
    }

    // Every node under the root draws an image of the format, and no other.
    static void expectOverlaysOf(const QString& root, const QString& ext)
    {
        const KmlWalk walk = WalkSuperOverlay(root);
        EXPECT_TRUE(walk.withoutOverlay.isEmpty()) << walk.withoutOverlay.join(" ").toStdString();
        EXPECT_GT(walk.reached.size(), 1);
        for (const QString& node : walk.reached) {
            const KmlFile kml = ParseKml(node);
            if (kml.hasOverlay) {
                EXPECT_TRUE(kml.icon.endsWith("." + ext)) << kml.icon.toStdString();
                EXPECT_TRUE(QFile::exists(kml.icon)) << kml.icon.toStdString();
            }
        }
    }
};

// The source is cut short between two runs: the second fails with a message
// that says how much of the tree is there, and every file the first run made
// is still there with the same bytes; nothing temporary is left.
TEST_F(RerunTest, AFailedRunLeavesTheEarlierTreeWhole)
{
    const struct {
        const char* folder;
        int width, height;
        const char* engine; // ZEMORA_CUT_ENGINE
        const char* message; // a part of the failure's message
    } cases[] = {
        // One damaged image is one failure, whatever steps of it read the image.
        {"square", 1024, 1024, "",
         "1 image could not be cut. 21 tile images this run did not put in place are those of an earlier run, left "
         "as they were."},
        {"square by steps", 1024, 1024, "arguments",
         "1 image could not be cut. 21 tile images this run did not put in place are those of an earlier run, left "
         "as they were."},
        {"large", 1500, 1100, "",
         "1 step of the slicing failed. 4 slices this run could not make are those of an earlier run, left as they "
         "were."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        qputenv("ZEMORA_CUT_ENGINE", c.engine);
        const QString source = image(c.folder, c.width, c.height);
        transformWell(source);
        QMap<QString, QByteArray> before = FileHashes(data.path() + "/" + c.folder);
        before.remove(source);
        ASSERT_GT(before.size(), 20);

        CutShort(source);
        open(source);
        machine.prompt.expectAny();
        w->Command25_Click();
        ASSERT_EQ(machine.prompt.shown.size(), 1u) << machine.prompt.texts().join("|").toStdString();
        EXPECT_TRUE(machine.prompt.shown[0].text.contains(QLatin1String(c.message)))
            << machine.prompt.shown[0].text.toStdString();
        EXPECT_FALSE(w->statusText().contains("successfully")) << w->statusText().toStdString();
        machine.prompt.shown.clear();

        ExpectKept(before, data.path() + "/" + c.folder);
        w->mnuFileClose_Click();
    }
    qunsetenv("ZEMORA_CUT_ENGINE");
}

// An image sliced 3 x 2 is replaced by one of the same name sliced 2 x 2:
// the new root links exactly the new grid and covers the new image, and the
// earlier grid's extra slices and their trees are gone.
TEST_F(RerunTest, AChangedImageShowsItsNewGrid)
{
    const QString source = image("changed", 2600, 1100);
    transformWell(source);
    const QString slices = data.path() + "/changed/aerialL";
    ASSERT_TRUE(QFile::exists(slices + "/aerial_5.JPG"));

    image("changed", 1500, 1100);
    transformWell(source);
    EXPECT_EQ(QDir(slices).entryList({"aerial_*"}, QDir::Files, QDir::Name),
              QStringList({"aerial_0.JPG", "aerial_0.jgw", "aerial_1.JPG", "aerial_1.jgw", "aerial_2.JPG",
                           "aerial_2.jgw", "aerial_3.JPG", "aerial_3.jgw"}));
    const QString root = slices + "/Default.kml";
    const KmlFile top = ParseKml(root);
    ASSERT_TRUE(top.ok) << top.error.toStdString();
    QStringList linked;
    for (const Link& link : top.links)
        linked << QFileInfo(link.href).fileName();
    EXPECT_EQ(linked, QStringList({"aerial_0.kml", "aerial_1.kml", "aerial_2.kml", "aerial_3.kml"}));
    EXPECT_NEAR(top.region.north, 50, 1e-9);
    EXPECT_NEAR(top.region.west, 10, 1e-9);
    EXPECT_NEAR(top.region.east, 10 + 1500 * kPixel, 1e-9); // the last column is pulled back to the edge
    EXPECT_NEAR(top.region.south, 50 - 1100 * kPixel, 1e-9);

    // Every KML file of the folder belongs to the tree.
    const KmlWalk walk = WalkSuperOverlay(root);
    EXPECT_TRUE(walk.withoutOverlay.isEmpty()) << walk.withoutOverlay.join(" ").toStdString();
    QStringList all = AllKmlFiles(slices);
    all.removeAll(root);
    const QSet<QString> files(all.begin(), all.end());
    EXPECT_TRUE(files == walk.reached) << QStringList((files - walk.reached).values()).join(" ").toStdString();
    QDirIterator images(slices + "/Tgroup1", {"aerial_4*", "aerial_5*"}, QDir::Files, QDirIterator::Subdirectories);
    EXPECT_FALSE(images.hasNext()) << images.next().toStdString();
}

// After the output format changes from PNG to JPG the tree draws the JPG
// images only, although the PNG ones of the first run are still there.
TEST_F(RerunTest, AnotherOutputFormatIsTheOnlyOneLinked)
{
    const QString source = image("format", 1024, 1024);
    w->Combo2->setEditText("PNG");
    transformWell(source);
    const QString root = data.path() + "/format/aerial.kml";
    expectOverlaysOf(root, "PNG");

    w->Combo2->setEditText("JPG");
    transformWell(source);
    expectOverlaysOf(root, "JPG");
    EXPECT_TRUE(QFile::exists(data.path() + "/format/aerial/Tgroup1/Sgroup1/aerial.PNG"));
}

} // namespace
} // namespace zr
