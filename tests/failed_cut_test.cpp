// What follows a cut that failed, on every kind of run through the window:
// no KML is written, no marker changes, nothing is handed to the viewer, an
// earlier tree keeps every byte and stays linked, and a failed first run
// leaves no root.
#include "shell/gui/MainWindow.h"
#include "support/FileHashes.h"
#include "support/IntakeFixtures.h"
#include "support/KmlChecks.h"
#include "support/RunFixtures.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

namespace zr {
namespace {

using namespace zr::test;

constexpr double kPixel = 0.0001;

QString MakeSource(const QString& folder, const QString& name, int w, int h, double west)
{
    QDir().mkpath(folder);
    const QString base = folder + "/" + name;
    MakeImage(base + ".jpg", w, h, "plasma:");
    WriteWorld(base + ".jgw", WorldLines(west, 50, kPixel));
    return base + ".jpg";
}

// One kind of run: what it opens, the image to break, the roots it writes
// (the one a failure must never hand on first) and the folder it writes in.
struct RunKind {
    const char* name;
    std::function<void(StartedWindow&, const QString& dir)> arm;
    QString broken;     // relative to dir
    QStringList roots;  // relative to dir; the failing image's root first
    QString outputs;    // relative to dir: everything under it is the run's
    // How the message counts what failed: one damaged image is one failure.
    QString failed = "1 image could not be cut";
    // Whose KML files were not written: the run's, or the one folder's of a
    // list whose other folders and master got theirs.
    QString noKml = "No KML file was written";
    // Opens the input again for a second run, where a run leaves the window
    // on its output (a sliced image becomes its slice folder).
    std::function<void(StartedWindow&, const QString& dir)> again = {};
};

// The message says what failed, whose KML files were not written, and
// quotes the first failure in a sentence that names the damaged image.
void ExpectTold(const RunKind& kind, const QString& message, const QString& dir, const QString& kept)
{
    EXPECT_TRUE(message.contains(kind.failed)) << message.toStdString();
    EXPECT_TRUE(message.contains(kind.noKml + kept)) << message.toStdString();
    EXPECT_TRUE(message.contains(QRegularExpression("The (cut|slicing) failed (first )?at "
                                                    + QRegularExpression::escape(dir) + "/\\S*"
                                                    + QRegularExpression::escape(QFileInfo(kind.broken).fileName())
                                                    + ": [^\\n]*\\.($|\\n)")))
        << message.toStdString();
}

void OpenImage(StartedWindow& s, const QString& file)
{
    s.machine.dialogs.openAnswers.push_back(file);
    s.w->mnuFileOpen_Click();
}

const RunKind kKinds[] = {
    {"a square",
     [](StartedWindow& s, const QString& dir) { OpenImage(s, MakeSource(dir, "photo", 2048, 2048, 10)); },
     "photo.jpg",
     {"photo.kml"},
     ""},
    {"a large image",
     [](StartedWindow& s, const QString& dir) { OpenImage(s, MakeSource(dir, "mosaic", 1500, 1100, 10)); },
     "mosaic.jpg",
     {"mosaicL/Default.kml"},
     "",
     "1 step of the slicing failed",
     "No KML file was written",
     [](StartedWindow& s, const QString& dir) { OpenImage(s, dir + "/mosaic.jpg"); }},
    {"a folder",
     [](StartedWindow& s, const QString& dir) {
         MakeSource(dir + "/tiles", "a", 1024, 1024, 10);
         MakeSource(dir + "/tiles", "b", 1024, 1024, 10.1024);
         OpenFolder(s, dir + "/tiles");
     },
     "tiles/b.jpg",
     {"tiles/Default.kml"},
     "tiles"},
    {"the LOW image of a pair",
     [](StartedWindow& s, const QString& dir) {
         s.w->state().SkipCheck6Click = 1;
         s.w->Check6->setChecked(true);
         s.w->state().SkipCheck6Click = 0;
         for (const QString& name : {QStringLiteral("high"), QStringLiteral("low")}) {
             OpenImage(s, MakeSource(dir + "/" + name, name, 1024, 1024, name == "high" ? 10 : 11));
             s.w->Command11_Click();
         }
     },
     "low/low.jpg",
     {"low/low.kml", "high/high.kml"},
     "low"},
    // Class folders of an earlier slicing, as a saved project lists them:
    // Multiple cuts them as they are.
    {"a folder of Multiple",
     [](StartedWindow& s, const QString& dir) {
         s.w->Check2->setChecked(true);
         for (const QString& name : {QStringLiteral("east"), QStringLiteral("west")}) {
             MakeSource(dir + "/" + name + "/DefaultC", name, 1024, 1024, name == "west" ? 10 : 11);
             OpenFolder(s, dir + "/" + name + "/DefaultC");
             s.w->Command15_Click();
         }
         s.machine.dialogs.folderAnswers.push_back(dir);
         s.w->Command24_Click();
     },
     "east/DefaultC/east.jpg",
     {"east/DefaultC/Default0.kml"},
     "east",
     "1 image could not be cut",
     "No KML file of this folder was written"},
};

// Both engines: the banded one, and the reference one (ZEMORA_CUT_ENGINE).
class FailedCut : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { qputenv("ZEMORA_CUT_ENGINE", GetParam()); }
    void TearDown() override { qunsetenv("ZEMORA_CUT_ENGINE"); }
};

// A run that fails over an earlier tree, in the same format or in another:
// one message that says no KML was written and the earlier result was kept;
// every file of the earlier run keeps its bytes, the format marker still
// names the earlier format, every node still draws an image of it, and no
// root is handed to the viewer but that of a pair image whose cut succeeded.
TEST_P(FailedCut, OverAnEarlierTreeKeepsItWholeAndLinked)
{
    for (const RunKind& kind : kKinds) {
        for (const char* second : {"JPG", "PNG"}) {
            SCOPED_TRACE(std::string(kind.name) + ", then " + second);
            StartedWindow s;
            const QString dir = s.data.path();
            kind.arm(s, dir);
            ASSERT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
            const QMap<QString, QByteArray> sources = FileHashes(dir);
            s.w->Combo2->setEditText("JPG");
            s.w->Command25_Click();
            ASSERT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
            for (const QString& root : kind.roots)
                ASSERT_TRUE(QFile::exists(dir + "/" + root)) << root.toStdString();
            QMap<QString, QByteArray> before = FileHashes(dir + "/" + kind.outputs);
            // The sources are not the run's; the broken one changes.
            for (const QString& source : sources.keys())
                before.remove(source);
            ASSERT_GT(before.size(), 20);

            CutShort(dir + "/" + kind.broken);
            if (kind.again)
                kind.again(s, dir);
            s.machine.shell.opened.clear();
            s.w->Check3->setChecked(true);
            s.w->Combo2->setEditText(second);
            s.machine.prompt.expectAny();
            s.w->Command25_Click();
            ASSERT_EQ(s.machine.prompt.shown.size(), 1u) << s.machine.prompt.texts().join("|").toStdString();
            const QString message = s.machine.prompt.shown[0].text;
            ExpectTold(kind, message, dir, ": the earlier result was kept");
            EXPECT_FALSE(s.w->statusText().contains("successfully")) << s.w->statusText().toStdString();

            ExpectKept(before, dir + "/" + kind.outputs);
            const QString failedRoot = dir + "/" + kind.roots.front();
            const KmlWalk walk = WalkSuperOverlay(failedRoot);
            EXPECT_TRUE(walk.withoutOverlay.isEmpty()) << walk.withoutOverlay.join(" ").toStdString();
            for (const QString& node : walk.reached) {
                const KmlFile kml = ParseKml(node);
                if (kml.hasOverlay)
                    EXPECT_TRUE(kml.icon.endsWith(".JPG") && QFile::exists(kml.icon)) << kml.icon.toStdString();
            }
            EXPECT_FALSE(s.machine.shell.opened.contains(failedRoot));
        }
    }
}

// The same runs failing the first time: no root, no node KML, no marker,
// nothing handed to the viewer, and a message that says no KML was written.
TEST_P(FailedCut, AFailedFirstRunLeavesNoRoot)
{
    for (const RunKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        StartedWindow s;
        const QString dir = s.data.path();
        kind.arm(s, dir);
        ASSERT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
        CutShort(dir + "/" + kind.broken);
        s.w->Check3->setChecked(true);
        s.machine.prompt.expectAny();
        s.w->Command25_Click();
        ASSERT_EQ(s.machine.prompt.shown.size(), 1u) << s.machine.prompt.texts().join("|").toStdString();
        const QString message = s.machine.prompt.shown[0].text;
        ExpectTold(kind, message, dir, ".");
        EXPECT_FALSE(message.contains("earlier result")) << message.toStdString();
        const QString failedRoot = dir + "/" + kind.roots.front();
        EXPECT_FALSE(QFile::exists(failedRoot));
        const QString tree = QFileInfo(failedRoot).absolutePath();
        EXPECT_TRUE(AllKmlFiles(tree).isEmpty()) << AllKmlFiles(tree).join(" ").toStdString();
        QDirIterator markers(tree, {"Tgroup1.txt"}, QDir::Files, QDirIterator::Subdirectories);
        EXPECT_FALSE(markers.hasNext()) << markers.next().toStdString();
        EXPECT_FALSE(s.machine.shell.opened.contains(failedRoot));
    }
}

// A folder of two large images of one class, one of them damaged (first or
// last, cut short or with stray bytes): the damaged image is named once in
// the folder's report as not sliced, nothing of it is left in a class
// folder for the cut of the class folders to trip on, and the other image is
// cut and linked under the master.
TEST_P(FailedCut, ADamagedImageOfASlicedFolderLeavesNothingInItsClassFolder)
{
    const struct {
        const char* name;
        std::function<void(const QString&)> damage;
    } damages[] = {{"cut short", CutShort}, {"stray bytes", StrayBytesBeforeEnd}};
    for (const auto& damage : damages) {
        for (const QString& broken : {QStringLiteral("a wide"), QStringLiteral("b tall")}) {
            SCOPED_TRACE(std::string(damage.name) + ", " + broken.toStdString());
            StartedWindow s;
            const QString dir = s.data.path() + "/maps";
            MakeSource(dir, "a wide", 1500, 1100, 10);
            MakeSource(dir, "b tall", 1100, 1500, 10.3);
            OpenFolder(s, dir);
            ASSERT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
            damage.damage(dir + "/" + broken + ".jpg");
            s.machine.prompt.acceptAllMessages = true;
            s.w->Command25_Click();

            ASSERT_EQ(s.machine.prompt.shown.size(), 1u) << s.machine.prompt.texts().join("|").toStdString();
            const QStringList lines = s.machine.prompt.shown[0].text.split('\n');
            ASSERT_EQ(lines.size(), 2) << s.machine.prompt.shown[0].text.toStdString();
            EXPECT_EQ(lines[0], "This image was not sliced, so it is not in the KML files:");
            EXPECT_TRUE(lines[1].startsWith(dir + "/" + broken + ".jpg: ")) << lines[1].toStdString();
            EXPECT_EQ(s.w->statusText(), "Transformation was not complete: some images were not sliced...");

            for (const char* letter : {"A", "B", "C"}) {
                QDirIterator left(dir + "/Default" + letter, {broken + "*"}, QDir::Files | QDir::Hidden,
                                  QDirIterator::Subdirectories);
                EXPECT_FALSE(left.hasNext()) << left.next().toStdString();
            }
            EXPECT_TRUE(PartFilesUnder(dir).isEmpty()) << PartFilesUnder(dir).join(" ").toStdString();
            const KmlFile master = ParseKml(dir + "/Default.kml");
            ASSERT_TRUE(master.ok) << master.error.toStdString();
            ASSERT_EQ(master.links.size(), 1u);
            EXPECT_EQ(master.links[0].href, dir + "/DefaultC/Default0.kml");
            const KmlWalk walk = WalkSuperOverlay(master.links[0].href);
            EXPECT_EQ(ParseKml(master.links[0].href).links.size(), 4u);
            EXPECT_TRUE(walk.withoutOverlay.isEmpty()) << walk.withoutOverlay.join(" ").toStdString();
        }
    }
}

// A pair with one or both images damaged: one message at the end names
// each image, says whether its KML was written and why not, and only the
// roots this run wrote are handed to the viewer, HIGH first.
TEST(PairOutcome, EachImageIsNamedWithWhatBecameOfIt)
{
    const struct {
        const char* name;
        bool highBroken, lowBroken;
        bool lowLarge; // the LOW image is sliced first
    } cases[] = {
        {"LOW damaged", false, true, false},
        {"HIGH damaged", true, false, false},
        {"both damaged", true, true, false},
        {"a large LOW damaged", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartedWindow s;
        const QString dir = s.data.path();
        s.w->state().SkipCheck6Click = 1;
        s.w->Check6->setChecked(true);
        s.w->state().SkipCheck6Click = 0;
        const QString high = MakeSource(dir + "/high", "high", 1024, 1024, 10);
        const QString low = c.lowLarge ? MakeSource(dir + "/low", "low", 1500, 1100, 11)
                                       : MakeSource(dir + "/low", "low", 1024, 1024, 11);
        for (const QString& image : {high, low}) {
            OpenImage(s, image);
            s.w->Command11_Click();
        }
        ASSERT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
        if (c.highBroken)
            CutShort(high);
        if (c.lowBroken)
            CutShort(low);
        const QString highRoot = dir + "/high/high.kml";
        const QString lowRoot = c.lowLarge ? dir + "/low/lowL/Default.kml" : dir + "/low/low.kml";
        s.machine.prompt.expectAny();
        s.w->Command25_Click();

        ASSERT_EQ(s.machine.prompt.shown.size(), 1u) << s.machine.prompt.texts().join("|").toStdString();
        const QStringList lines = s.machine.prompt.shown[0].text.split('\n');
        ASSERT_EQ(lines.size(), 2) << s.machine.prompt.shown[0].text.toStdString();
        const struct {
            const QString& line;
            QString order, image, root;
            bool broken;
        } images[] = {{lines[0], "HIGH", high, highRoot, c.highBroken}, {lines[1], "LOW", low, lowRoot, c.lowBroken}};
        QStringList opened;
        for (const auto& im : images) {
            const QString named = "The " + im.order + " image '" + im.image + "' ";
            if (im.broken) {
                EXPECT_TRUE(im.line.startsWith(named + "was not transformed, and no KML file was written for it: "))
                    << im.line.toStdString();
                // The cause: the damaged source itself.
                EXPECT_TRUE(im.line.contains(im.image + ": ")) << im.line.toStdString();
                EXPECT_FALSE(QFile::exists(im.root)) << im.root.toStdString();
            } else {
                EXPECT_EQ(im.line, named + "was transformed, and its KML file '" + im.root + "' was written.");
                EXPECT_TRUE(QFile::exists(im.root)) << im.root.toStdString();
                opened << im.root;
            }
        }
        EXPECT_EQ(s.machine.shell.opened, opened);
        EXPECT_TRUE(s.w->statusText().startsWith("Transformation was not complete: ")) << s.w->statusText().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, FailedCut, ::testing::Values("", "arguments"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param ? "ArgumentLists" : "InMemory");
                         });

} // namespace
} // namespace zr
