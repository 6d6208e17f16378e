// An exact square of a folder of mixed sizes is copied into its class
// folder. Run again after it changed, its copy replaces the earlier one like
// every other file of the run: kept aside while the run lasts and put back
// when the run fails, so a square that failed once never stands in the way
// of the mended one. Two images of the folder still never share a name.
#include "imagery/WorldFile.h"
#include "shell/gui/MainWindow.h"
#include "support/FileHashes.h"
#include "support/IntakeFixtures.h"
#include "support/KmlChecks.h"
#include "support/RunFixtures.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <cctype>
#include <functional>
#include <iterator>
#include <tuple>
#include <gtest/gtest.h>

namespace zr {
namespace {

using namespace zr::test;

constexpr double kPixel = 0.0001;

QByteArray Hash(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Every road holds the square img9.jpg (2048, class B) in `square`, beside a
// large image sliced into class C.
struct Road {
    const char* name;
    std::function<void(const QString& dir)> write;
    std::function<void(StartedWindow&, const QString& dir)> arm; // before every run
    QString square;                                             // relative to dir
    QString master;                                             // relative to dir
};

const Road kRoads[] = {
    {"a folder of mixed sizes",
     [](const QString& dir) {
         GeoJpeg(dir + "/maps", "big", 1100, 1024, 10, 1);
         GeoJpeg(dir + "/maps", "img9", 2048, 2048, 10.2, 2);
     },
     [](StartedWindow& s, const QString& dir) {
         // The run before left its class folders listed.
         s.w->Check2->setChecked(false);
         OpenFolder(s, dir + "/maps");
     },
     "maps", "maps/Default.kml"},
    {"Multiple over two folders of mixed sizes",
     [](const QString& dir) {
         GeoJpeg(dir + "/east", "big", 1100, 1024, 10, 1);
         GeoJpeg(dir + "/east", "img9", 2048, 2048, 10.2, 2);
         GeoJpeg(dir + "/west", "wide", 1100, 1024, 10.5, 3);
         GeoJpeg(dir + "/west", "w9", 1024, 1024, 10.7, 4);
     },
     [](StartedWindow& s, const QString& dir) {
         s.w->Check2->setChecked(true);
         s.w->List2->clear();
         for (const QString& f : {dir + "/east", dir + "/west"}) {
             OpenFolder(s, f);
             s.w->Command15_Click();
         }
         s.machine.dialogs.folderAnswers.push_back(dir);
         s.w->Command24_Click();
     },
     "east", "Default.kml"},
};

// What becomes of the square between runs.
struct Change {
    const char* name;
    std::function<void(const QString& folder)> change;
    // The run after the change fails, and then the one after mend goes through.
    bool fails;
    // What the failed run's message says of the square, which its earlier
    // copy never stops (%1: the folder).
    QString said;
    std::function<void(const QString& folder)> mend = {};
};

// New pixels, and a world file moved east: both copies are replaced.
void Edit(const QString& folder)
{
    GeoJpeg(folder, "img9", 2048, 2048, 10.25, 7);
}

const Change kChanges[] = {
    // Its copy replaced the earlier one, then its cut failed: it goes back.
    // Mended, the world file is the same bytes and only the image is copied.
    {"cut short, then mended", [](const QString& f) { CutShort(f + "/img9.jpg"); }, true,
     "The cut failed first at %1/DefaultB/img9.jpg: ",
     [](const QString& f) { GeoJpeg(f, "img9", 2048, 2048, 10.2, 7); }},
    {"edited", Edit, false, ""},
    // big.jpg, sliced first, owns big_0.jpg in class C; the run has failed
    // when img9 comes, so its copy is withheld, and big_0 is the one image
    // not sliced.
    {"edited beside a square that takes a slice's name",
     [](const QString& f) {
         Edit(f);
         GeoJpeg(f, "big_0", 1024, 1024, 10.5, 5);
     },
     true,
     "sliced it:\n%1/big_0.jpg: its copy '%1/DefaultC/big_0.jpg' would replace a file of another image of the "
     "folder.\nNo file of the earlier result",
     [](const QString& f) {
         QFile::remove(f + "/big_0.jpg");
         QFile::remove(f + "/big_0.jgw");
     }},
};

// Every tree the master links is whole; the square's covers it where its
// world file now puts it, and is cut from its new bytes: each of its tiles
// differs from the one the first run cut.
void ExpectTree(const QString& master, const QString& classFolder, double west,
                const QMap<QString, QByteArray>& first)
{
    const KmlFile top = ParseKml(master);
    ASSERT_TRUE(top.ok) << top.error.toStdString();
    bool linked = false;
    for (const Link& link : top.links) {
        SCOPED_TRACE(link.href.toStdString());
        const QString folder = QFileInfo(link.href).path();
        const KmlWalk walk = WalkSuperOverlay(link.href);
        EXPECT_TRUE(walk.withoutOverlay.isEmpty()) << walk.withoutOverlay.join(" ").toStdString();
        QStringList under = AllKmlFiles(folder);
        under.removeAll(link.href);
        for (const QString& kml : under)
            EXPECT_TRUE(walk.reached.contains(kml)) << "unreached: " << kml.toStdString();
        if (folder != classFolder)
            continue;
        linked = true;
        const Box region = ParseKml(link.href).region;
        EXPECT_NEAR(region.west, west, 1e-9);
        EXPECT_NEAR(region.east, west + 2048 * kPixel, 1e-9);
        EXPECT_NEAR(region.north, 50, 1e-9);
        EXPECT_NEAR(region.south, 50 - 2048 * kPixel, 1e-9);
        ASSERT_FALSE(walk.reached.isEmpty());
        for (const QString& node : walk.reached) {
            const QString icon = ParseKml(node).icon;
            ASSERT_TRUE(QFile::exists(icon)) << icon.toStdString();
            ASSERT_TRUE(first.contains(icon)) << icon.toStdString();
            EXPECT_NE(Hash(icon), first.value(icon)) << icon.toStdString();
        }
    }
    EXPECT_TRUE(linked) << classFolder.toStdString();
}

// One case: a road, and what becomes of its square between runs.
class CopyRerun : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(CopyRerun, AChangedSquareReplacesItsEarlierCopyAndAFailedRunPutsItBack)
{
    const Road& road = kRoads[std::get<0>(GetParam())];
    const Change& change = kChanges[std::get<1>(GetParam())];
    SCOPED_TRACE(std::string(road.name) + ", " + change.name);
    StartedWindow s;
    const QString dir = s.data.path();
    const QString folder = dir + "/" + road.square;
    const QString b = folder + "/DefaultB";
    road.write(dir);
    const QMap<QString, QByteArray> sources = FileHashes(dir);
    road.arm(s, dir);
    s.w->Command25_Click();
    ASSERT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
    ASSERT_TRUE(s.w->statusText().contains("successfully")) << s.w->statusText().toStdString();
    ASSERT_TRUE(QFile::exists(b + "/img9.jpg"));
    QMap<QString, QByteArray> first = FileHashes(dir);
    for (const QString& source : sources.keys())
        first.remove(source);

    change.change(folder);
    s.machine.prompt.acceptAllMessages = true;
    road.arm(s, dir);
    s.w->Command25_Click();
    if (change.fails) {
        ASSERT_EQ(s.machine.prompt.shown.size(), 1u) << s.machine.prompt.texts().join("|").toStdString();
        const QString message = s.machine.prompt.shown[0].text;
        EXPECT_TRUE(message.endsWith("\nNo file of the earlier result was replaced: it was kept as it was."))
            << message.toStdString();
        EXPECT_TRUE(message.contains(change.said.arg(folder))) << message.toStdString();
        EXPECT_FALSE(s.w->statusText().contains("successfully")) << s.w->statusText().toStdString();
        ExpectKept(first, dir);
        s.machine.prompt.shown.clear();
        change.mend(folder);
        road.arm(s, dir);
        s.w->Command25_Click();
    }
    ASSERT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
    EXPECT_TRUE(s.w->statusText().contains("successfully")) << s.w->statusText().toStdString();
    for (const char* name : {"img9.jpg", "img9.jgw"})
        EXPECT_EQ(Hash(b + "/" + name), Hash(folder + "/" + name)) << name;
    EXPECT_NE(Hash(b + "/img9.jpg"), first.value(b + "/img9.jpg"));
    const WorldFileRead world = ReadWorldFile(folder + "/img9.jgw");
    ASSERT_TRUE(world.file);
    ExpectTree(dir + "/" + road.master, b, world.file->C(), first);
}

INSTANTIATE_TEST_SUITE_P(RoadsAndChanges, CopyRerun,
                         ::testing::Combine(::testing::Range(0, int(std::size(kRoads))),
                                            ::testing::Range(0, int(std::size(kChanges)))),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                             std::string name = std::string(kRoads[std::get<0>(info.param)].name) + " "
                                 + kChanges[std::get<1>(info.param)].name;
                             for (char& c : name)
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

} // namespace
} // namespace zr
