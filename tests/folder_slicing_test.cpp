// Folders of images of any size through Transform: the exact squares are
// copied and the others sliced into the folder's class folders, which
// replace the folder list and are cut under one master KML. Checked with
// tools that know nothing of the program: xmllint, the KML walker and
// GDAL's reader.
#include "imagery/WorldFile.h"
#include "kml_pyramid_fixture.h"
#include "platform/FileSystem.h"
#include "platform/Magick.h"
#include "platform/NumberText.h"
#include "platform/PartNames.h"
#include "platform/TextFile.h"
#include "shell/gui/MainWindow.h"
#include "support/DeepRasters.h"
#include "support/IntakeFixtures.h"
#include "support/KmlChecks.h"
#include "support/StandInTools.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <gtest/gtest.h>
#include <cerrno>
#include <cmath>

namespace zr {
namespace {

using namespace zr::test;

constexpr double kPixel = 0.0001;

QString rgbText(QRgb c)
{
    return QStringLiteral("%1,%2,%3").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

QStringList listItems(const QListWidget* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

QStringList filesIn(const QString& folder, const QStringList& patterns = {"*"})
{
    return QDir(folder).entryList(patterns, QDir::Files, QDir::Name);
}

// A source image of the folder: where it is and what it shows.
struct Source {
    QString name; // file name
    int width = 0, height = 0;
    double west = 0, north = 0;
    int salt = 0;
    bool world = true;

    Box box() const { return {north, north - height * kPixel, west + width * kPixel, west}; }
    bool covers(double lon, double lat) const
    {
        const Box b = box();
        return lon > b.west && lon < b.east && lat < b.north && lat > b.south;
    }
};

class FolderSlicingTest : public StartedWindowTest {
protected:
    QString folder(const QString& name)
    {
        const QString dir = data.path() + "/" + name;
        QDir().mkpath(dir);
        return dir;
    }

    // A PNG of the pattern with its world file (when it has one).
    QString write(const QString& dir, const Source& s)
    {
        const QString path = dir + "/" + s.name;
        EXPECT_TRUE(PatternImage(s.width, s.height, s.salt).save(path, "PNG"));
        if (s.world)
            WriteWorld(QString(path).replace(QRegularExpression("\\.png$"), ".pgw"),
                       WorldLines(s.west, s.north, kPixel));
        return path;
    }

    // Chooses the folder as the user does; the question about images without
    // world files is answered Yes when expected.
    void chooseFolder(const QString& dir, int withoutWorld = 0)
    {
        if (withoutWorld > 0)
            machine.prompt.expect(QStringLiteral("This folder '%1' contains %2 image(s) with no reference 'world "
                                                 "file', ZMR will not process these files. Do you want to continue?")
                                      .arg(dir)
                                      .arg(withoutWorld),
                                  PromptAnswer::Yes);
        machine.dialogs.folderAnswers.push_back(dir);
        w->Command14_Click();
        if (w->Check2->isChecked())
            w->Command15_Click();
        ASSERT_TRUE(machine.prompt.allConsumed());
    }

    void transform()
    {
        ASSERT_TRUE(w->Command25->property("requestedEnabled").toBool());
        w->Command25_Click();
        EXPECT_TRUE(machine.prompt.allConsumed());
        EXPECT_TRUE(w->mnuFileOpen->isEnabled());
    }

    // One image is named as one.
    void expectReport(const QString& folder, const QStringList& lines)
    {
        QStringList full;
        for (const QString& l : lines)
            full << folder + "/" + l + ".";
        machine.prompt.expect((lines.size() == 1 ? "This image was not sliced, so it is not in the KML files:\n"
                                                 : "These images were not sliced, so they are not in the KML files:\n")
                              + full.join('\n'));
    }

    // The master and every tree under it: valid XML, every href reached
    // once and drawn; returns the roots the master links, in order.
    QStringList expectMaster(const QString& master, const QStringList& classFolders, const Box& union_)
    {
        const KmlFile top = ParseKml(master);
        EXPECT_TRUE(top.ok) << top.error.toStdString();
        QStringList roots;
        QStringList files{master};
        for (size_t i = 0; i < top.links.size(); ++i) {
            const QString root = top.links[i].href;
            EXPECT_EQ(root, classFolders.value(int(i)) + QStringLiteral("/Default%1.kml").arg(i));
            roots << root;
            const KmlWalk walk = WalkSuperOverlay(root);
            EXPECT_TRUE(walk.withoutOverlay.isEmpty()) << walk.withoutOverlay.join(" ").toStdString();
            // A root an earlier run wrote under another index is no part of this tree.
            QStringList under = AllKmlFiles(QFileInfo(root).path());
            under.removeIf([&](const QString& f) {
                return f != root && QFileInfo(f).path() == QFileInfo(root).path();
            });
            const QSet<QString> all(under.begin(), under.end());
            const QSet<QString> reached = walk.reached + QSet<QString>{root};
            EXPECT_TRUE(reached == all) << "unreached: "
                                        << QStringList((all - reached).values()).join(" ").toStdString();
            files += under;
        }
        EXPECT_EQ(int(top.links.size()), classFolders.size());
        EXPECT_NEAR(top.region.north, union_.north, 1e-9);
        EXPECT_NEAR(top.region.south, union_.south, 1e-9);
        EXPECT_NEAR(top.region.east, union_.east, 1e-9);
        EXPECT_NEAR(top.region.west, union_.west, 1e-9);

        QProcess lint;
        lint.start("xmllint", QStringList{"--noout"} + files);
        EXPECT_TRUE(lint.waitForFinished(120000));
        EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
        return roots;
    }

    // GDAL's reader, on a copy of a class folder with relative hrefs, sees
    // under each of the root's links the source pixels at their places (black
    // where a slice reaches past its image).
    void expectGdalPixels(const QString& root, const std::vector<Source>& sources)
    {
        const QString folder = QFileInfo(root).path();
        const QString copy = RelativeCopy(folder, data.path() + "/gdal-" + QFileInfo(folder).fileName());
        for (const Link& link : ParseKml(root).links) {
            SCOPED_TRACE(link.href.toStdString());
            const Box r = link.region;
            // Pixel centres of the link's square: corners, middle and one
            // well inside, as fractions of its side.
            const int side = int(std::lround((r.east - r.west) / kPixel));
            const double fractions[][2] = {{0, 0}, {1, 1}, {0, 1}, {0.5, 0.5}, {0.1, 0.7}};
            QStringList want, input;
            for (const auto& f : fractions) {
                const int px = std::min(side - 1, int(f[0] * side)), py = std::min(side - 1, int(f[1] * side));
                const double lon = r.west + (px + 0.5) * kPixel, lat = r.north - (py + 0.5) * kPixel;
                input << NumberText(lon) + " " + NumberText(lat);
                QRgb expected = qRgb(0, 0, 0);
                for (const Source& s : sources) {
                    if (s.covers(lon, lat))
                        expected = PatternPixel(int(std::lround((lon - s.west) / kPixel - 0.5)),
                                                int(std::lround((s.north - lat) / kPixel - 0.5)), s.salt);
                }
                want << rgbText(expected);
            }
            QProcess loc;
            loc.start("gdallocationinfo", {"-valonly", "-wgs84", copy + link.href.mid(folder.size())});
            loc.write((input.join('\n') + '\n').toUtf8());
            loc.closeWriteChannel();
            ASSERT_TRUE(loc.waitForFinished(120000));
            const QStringList values = QString::fromUtf8(loc.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
            // One line per band and point; the bands beyond RGB are alpha.
            const qsizetype bands = values.size() / input.size();
            ASSERT_GE(bands, 3) << values.join(" ").toStdString();
            QStringList got;
            for (qsizetype i = 0; i + bands <= values.size(); i += bands)
                got << values[i] + "," + values[i + 1] + "," + values[i + 2];
            EXPECT_EQ(got, want) << loc.readAllStandardError().toStdString();
        }
    }
};

TEST_F(FolderSlicingTest, MixedFolderBecomesClassFoldersUnderOneMaster)
{
    const QString dir = folder(QString::fromUtf8("mixed maps & co é"));
    const std::vector<Source> sources = {
        {"a square.png", 1024, 1024, 10, 50, 1},
        {"b wide.png", 2500, 1100, 10.2, 50, 2},
        {"c tall.png", 1000, 3000, 10.5, 50, 3},
        {"d bare.png", 1500, 1100, 11, 50, 4, false},
    };
    for (const Source& s : sources)
        write(dir, s);
    // Lossless all the way, so GDAL's pixels can be compared exactly.
    w->frmOptions().Combo6->setEditText("PNG");
    w->Combo2->setEditText("PNG");
    chooseFolder(dir, 1);
    // An image that can no longer be read by the time of the run.
    QFile broken(dir + "/e broken.png");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not an image");
    broken.close();
    WriteWorld(dir + "/e broken.pgw", WorldLines(12, 50));

    w->Check3->setChecked(true);
    machine.prompt.expect("Unable to load image!");
    // The image without a world file was left out when the folder was
    // chosen: it is no failure of the run.
    expectReport(dir, {"e broken.png: it cannot be measured"});
    QStringList progress;
    machine.events.onPump = [&] {
        if (progress.isEmpty() || progress.back() != w->statusText())
            progress << w->statusText();
    };
    transform();
    machine.events.onPump = nullptr;
    for (int i = 1; i <= 5; ++i)
        EXPECT_TRUE(progress.contains(QStringLiteral("Slicing image %1 of 5... ").arg(i))) << i;
    EXPECT_EQ(w->statusText(), "Transformation was not complete: some images were not sliced...");

    // The square is copied as it is; the others are sliced by their smaller
    // side: 2500 x 1100 into six 1024 slices, 1000 x 3000 into one 4096 slice.
    const QString a = dir + "/DefaultA", b = dir + "/DefaultB", c = dir + "/DefaultC";
    EXPECT_EQ(ReadBytes(c + "/a square.png"), ReadBytes(dir + "/a square.png"));
    EXPECT_EQ(ReadBytes(c + "/a square.pgw"), ReadBytes(dir + "/a square.pgw"));
    EXPECT_EQ(filesIn(c, {"b wide_*"}),
              QStringList({"b wide_0.pgw", "b wide_0.png", "b wide_1.pgw", "b wide_1.png", "b wide_2.pgw",
                           "b wide_2.png", "b wide_3.pgw", "b wide_3.png", "b wide_4.pgw", "b wide_4.png",
                           "b wide_5.pgw", "b wide_5.png"}));
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(QImageReader(c + QStringLiteral("/b wide_%1.png").arg(k)).size(), QSize(1024, 1024)) << k;
    // The last column is pulled back to end at the image's east edge.
    const WorldFileRead placed = ReadWorldFile(c + "/b wide_5.pgw");
    ASSERT_TRUE(placed.file);
    EXPECT_NEAR(placed.file->C(), 10.2 + (2500 - 1024) * kPixel, 1e-9);
    EXPECT_NEAR(placed.file->F(), 50 - (1100 - 1024) * kPixel, 1e-9);
    EXPECT_EQ(filesIn(a, {"c tall*"}), QStringList({"c tall_0.pgw", "c tall_0.png"}));
    EXPECT_EQ(QImageReader(a + "/c tall_0.png").size(), QSize(4096, 4096));
    EXPECT_TRUE(filesIn(b, {"*.png", "*.pgw"}).isEmpty());
    for (const QString& classFolder : {a, b, c})
        EXPECT_TRUE(filesIn(classFolder, {"d bare*", "e broken*"}).isEmpty()) << classFolder.toStdString();

    // The folder list is now the class folders that received something.
    EXPECT_EQ(listItems(w->List2), QStringList({a, c}));
    EXPECT_TRUE(w->Check2->isChecked());
    EXPECT_TRUE(w->Projectimage->text().isEmpty());
    EXPECT_TRUE(w->Largeimage->text().isEmpty());
    EXPECT_EQ(w->kmlpath->text(), dir);
    EXPECT_EQ(w->state().TilesDirMode, 0.0f);
    EXPECT_EQ(w->state().LargeImageFlag, 0);

    const QString master = dir + "/Default.kml";
    EXPECT_EQ(machine.shell.opened, QStringList{master});
    const Box all{50, 50 - 4096 * kPixel, 10.5 + 4096 * kPixel, 10};
    const QStringList roots = expectMaster(master, {a, c}, all);
    ASSERT_EQ(roots.size(), 2);
    expectGdalPixels(roots[0], sources);
    expectGdalPixels(roots[1], sources);
}

// Folders through Transform's run over the folder list, twice: each time
// the list becomes the class folders of that run's folders, and only those.
TEST_F(FolderSlicingTest, SeveralFoldersReplaceTheListWithTheirClassFolders)
{
    InstallTool(machine, "mrsidgeodecode_win");
    UseRealProcesses(machine);
    const QString north = folder("north & co");
    write(north, {"wide.png", 2500, 1100, 10, 50, 1});
    const QString south = folder(QString::fromUtf8("süd 100%"));
    write(south, {"tile.png", 1024, 1024, 11.2, 50, 2});
    MakeImage(south + "/scan.src.png", 1100, 1100, "gradient:navy-orange");
    MakeJpeg2000(south + "/scan.jp2", south + "/scan.src.png", 11, 50, kPixel);
    QFile::remove(south + "/scan.src.png");
    const QString output = folder("output");

    const struct {
        QStringList folders;
        QStringList classFolders;
        Box all;
    } runs[] = {
        {{north, south}, {north + "/DefaultC", south + "/DefaultC"}, {50, 50 - 1100 * kPixel, 11.2 + 1024 * kPixel, 10}},
        {{south}, {south + "/DefaultC"}, {50, 50 - 1100 * kPixel, 11.2 + 1024 * kPixel, 11}},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.folders.join(" ").toStdString());
        w->Command17_Click();
        w->Check2->setChecked(true);
        for (const QString& f : run.folders)
            chooseFolder(f);
        machine.dialogs.folderAnswers.push_back(output);
        w->Command24_Click();
        transform();
        EXPECT_EQ(w->statusText(), "Project files was written successfully...");
        EXPECT_EQ(listItems(w->List2), run.classFolders);
        EXPECT_EQ(w->kmlpath->text(), output);
        expectMaster(output + "/Default.kml", run.classFolders, run.all);
    }

    // The JPEG 2000 image went through the decoder, window by window; the
    // square was copied once although two runs met it.
    EXPECT_EQ(filesIn(south + "/DefaultC", {"scan*", "tile*"}),
              QStringList({"scan1-1.jgw", "scan1-1.jpg", "scan1-2.jgw", "scan1-2.jpg", "scan2-1.jgw", "scan2-1.jpg",
                           "scan2-2.jgw", "scan2-2.jpg", "tile.pgw", "tile.png"}));
    EXPECT_EQ(filesIn(north + "/DefaultC", {"wide_*"}).size(), 12);
}

// A JPEG 2000 image whose decoding fails part-way leaves none of its
// windows in the class folder: the folder's tree has no hole, and the
// image is named.
TEST_F(FolderSlicingTest, ADecoderFailingPartWayLeavesNoWindows)
{
    InstallTool(machine, "mrsidgeodecode_win");
    UseRealProcesses(machine);
    const QString dir = folder("scans");
    write(dir, {"tile.png", 1024, 1024, 11.2, 50, 2});
    MakeImage(dir + "/scan.src.png", 1100, 1100, "gradient:navy-orange");
    MakeJpeg2000(dir + "/scan.jp2", dir + "/scan.src.png", 11, 50, kPixel);
    QFile::remove(dir + "/scan.src.png");
    chooseFolder(dir);

    // The third window dies half-written; the others are whole.
    int windows = 0;
    QStringList outputs;
    const auto real = machine.processes.handler;
    machine.processes.handler = [&](const QStringList& argv, const QString& workDir) {
        if (!argv.contains("-ulxy") || argv.contains("-log"))
            return real(argv, workDir);
        const QString out = argv[argv.indexOf("-o") + 1];
        outputs << out;
        if (++windows != 3)
            return real(argv, workDir);
        WriteBytes(out, QByteArray("\xff\xd8\xff\xe0 half", 9));
        return ProcessResult{true, 1};
    };
    machine.prompt.expectAny();
    transform();
    machine.processes.handler = real;

    const QString c = dir + "/DefaultC";
    // Decoded under hidden names of their own in the class folder, put in
    // place only when all are whole.
    ASSERT_EQ(outputs.size(), 4);
    EXPECT_EQ(QSet<QString>(outputs.begin(), outputs.end()).size(), 4);
    for (const QString& out : outputs) {
        EXPECT_EQ(QFileInfo(out).path(), c);
        const QString name = QFileInfo(out).fileName();
        EXPECT_TRUE(name.endsWith(".part.jpg") && PartNameMaker(name.toStdString()) == ThisPartMaker())
            << name.toStdString();
    }
    // Told once, in the folder's report.
    ASSERT_EQ(machine.prompt.shown.size(), 1u) << machine.prompt.texts().join("|").toStdString();
    const QString failed = "1 step of the slicing failed. The slicing failed at ";
    EXPECT_TRUE(machine.prompt.shown[0].text.startsWith(
        "This image was not sliced, so it is not in the KML files:\n" + dir + "/scan.jp2: " + failed))
        << machine.prompt.shown[0].text.toStdString();
    EXPECT_TRUE(machine.prompt.shown[0].text.contains("the decoder ended with code 1"));
    EXPECT_EQ(w->statusText(), "Transformation was not complete: some images were not sliced...");

    // Nothing of the scan is left; the square is cut under the master alone.
    EXPECT_EQ(filesIn(c, {"scan*", "tile*"}), QStringList({"tile.pgw", "tile.png"}));
    EXPECT_EQ(listItems(w->List2), QStringList{c});
    const QStringList roots = expectMaster(dir + "/Default.kml", {c}, {50, 50 - 1024 * kPixel, 11.2 + 1024 * kPixel, 11.2});
    ASSERT_EQ(roots.size(), 1);
    EXPECT_EQ(ParseKml(roots[0]).links.size(), 1u);
}

TEST_F(FolderSlicingTest, ImagesThatCannotBeSlicedAreNamedAndNothingOfTheUsersIsReplaced)
{
    const QString dir = folder("faults");
    const QString c = dir + "/DefaultC";
    write(dir, {"p.png", 1100, 1100, 10, 50, 1});
    // Two images whose slices would carry the same names.
    write(dir, {"q.png", 1100, 1100, 10.2, 50, 2});
    MakeImage(dir + "/q.jpg", 1100, 1100, "gradient:navy-orange");
    WriteWorld(dir + "/q.jgw", WorldLines(10.4, 50, kPixel));
    // A square whose name a different file of the user's already has in the class folder.
    write(dir, {"r.png", 1024, 1024, 10.6, 50, 3});
    QDir().mkpath(c);
    write(c, {"r.png", 1024, 1024, 10.6, 50, 9});
    const QByteArray usersImage = ReadBytes(c + "/r.png");
    const QByteArray usersWorld = ReadBytes(c + "/r.pgw");
    // An image cut short: its header still measures.
    write(dir, {"s.png", 1100, 1100, 10.8, 50, 4});
    QFile cut(dir + "/s.png");
    ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
    cut.resize(cut.size() / 3);
    cut.close();
    write(dir, {"t.png", 1100, 1100, 11, 50, 5, false});
    // An image whose world file goes after the folder was chosen: the user
    // did not choose to leave it out.
    write(dir, {"v.png", 1100, 1100, 11.2, 50, 6});
    chooseFolder(dir, 1);
    ASSERT_TRUE(QFile::remove(dir + "/v.pgw"));
    machine.prompt.shown.clear();

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        if (run == 1) {
            // The same folder again: its class folder is listed once.
            w->tilesdirr->setText(dir);
            w->state().TilesDirMode = 1;
        }
        machine.prompt.expectAny();
        run == 0 ? transform() : w->Command34_Click();
        ASSERT_EQ(machine.prompt.shown.size(), 1u) << machine.prompt.texts().join("|").toStdString();
        const QString message = machine.prompt.shown[0].text;
        const QStringList lines = message.split('\n');
        machine.prompt.shown.clear();
        ASSERT_EQ(lines.size(), 5) << message.toStdString();
        // The first run wrote a master over the images it sliced; the second
        // failed, so that master stands, and its KML files are the first run's.
        EXPECT_EQ(lines[0].toStdString(),
                  run == 0 ? "These images were not sliced, so they are not in the KML files:"
                           : "These images were not sliced; the KML files that stand are an earlier run's, and show "
                             "them only as that run sliced them:");
        EXPECT_EQ(lines[1].toStdString(),
                  (dir + "/q.png: its slice '" + c + "/q_0.jpg' would replace one of another image of the folder.")
                      .toStdString());
        EXPECT_TRUE(lines[2].startsWith(dir + "/s.png: 1 step of its slicing failed. The slicing failed at " + dir
                                        + "/s.png: "))
            << lines[2].toStdString();
        // t.png, without a world file, was left out when the folder was chosen.
        EXPECT_EQ(lines[3].toStdString(), (dir + "/v.png: it has no world file.").toStdString());
        // The copy of r.png would replace the user's file in the class folder:
        // the run had failed, so it did not.
        EXPECT_TRUE(lines[4].startsWith("No file of the earlier result was replaced: it was kept as it was."))
            << lines[4].toStdString();
        EXPECT_EQ(w->statusText(), "Transformation was not complete: some images were not sliced...");
        EXPECT_EQ(listItems(w->List2), QStringList{c});

        // Slices and their world files share the extension of the options
        // dialog's slice format, lower-cased.
        EXPECT_EQ(filesIn(c, {"p_*", "q_*", "s_*"}),
                  QStringList({"p_0.jgw", "p_0.jpg", "p_1.jgw", "p_1.jpg", "p_2.jgw", "p_2.jpg", "p_3.jgw", "p_3.jpg",
                               "q_0.jgw", "q_0.jpg", "q_1.jgw", "q_1.jpg", "q_2.jgw", "q_2.jpg", "q_3.jgw", "q_3.jpg"}));
        // The q slices are those of q.jpg, the first listed.
        EXPECT_NEAR(ReadWorldFile(c + "/q_0.jgw").file->C(), 10.4, 1e-9);
        EXPECT_EQ(ReadBytes(c + "/r.png"), usersImage);
        EXPECT_EQ(ReadBytes(c + "/r.pgw"), usersWorld);
        EXPECT_TRUE(QFile::exists(c + "/Default0.kml"));
    }
}

// A folder is checked when it is chosen, but one listed in a project file
// comes back as it was: an image whose world file now gives it no place on
// the globe is passed over and named, and the others are cut.
TEST_F(FolderSlicingTest, AnImageWhoseWorldFileIsNoPlaceOnTheGlobeIsNamedAndNotSliced)
{
    const QString dir = folder("flipped");
    const QString c = dir + "/DefaultC";
    write(dir, {"p.png", 1100, 1100, 10, 50, 1});
    chooseFolder(dir);
    write(dir, {"u.png", 1100, 1100, 10.2, 50, 2, false});
    WriteWorld(dir + "/u.pgw", {"0.0001", "0", "0", "0.0001", "10.2", "50"});
    expectReport(dir, {"u.png: its world file '" + dir
                       + "/u.pgw' does not place it on the globe: its line 4, the pixel height, is 0.0001; it must "
                         "be negative, so that the north edge (line 6) lies above the south edge"});
    transform();
    EXPECT_TRUE(filesIn(c, {"u_*"}).isEmpty());
    EXPECT_EQ(filesIn(c, {"p_*.jpg"}), QStringList({"p_0.jpg", "p_1.jpg", "p_2.jpg", "p_3.jpg"}));
    EXPECT_TRUE(QFile::exists(c + "/Default0.kml"));
}

// A file where a class folder belongs: nothing of the folder is sliced, and
// the report names the folder as one folder, not as images.
TEST_F(FolderSlicingTest, AFolderWhoseClassFolderCannotBeMadeIsNamedAsAFolder)
{
    const QString dir = folder("blocked");
    write(dir, {"p.png", 1100, 1100, 10, 50, 1});
    chooseFolder(dir);
    WriteWorld(dir + "/DefaultB", WorldLines(10, 50));
    machine.prompt.expect("This folder was not sliced, so its images are not in the KML files:\n" + dir
                          + ": its class folder '" + dir + "/DefaultB' cannot be made: " + SystemReason(EEXIST) + ".");
    transform();
    EXPECT_EQ(w->statusText(), "Transformation was not complete: some images were not sliced...");
    EXPECT_FALSE(QDir(dir + "/DefaultC").exists());
}

// A folder takes the class of its last image; when that is a square but
// another image is not, cutting the folder as squares of that class would
// draw the other image wrongly, so the folder is sliced instead.
TEST_F(FolderSlicingTest, FolderWhoseLastImageIsASquareButNotTheOthersIsSliced)
{
    const QString dir = folder("last is square");
    write(dir, {"a.png", 1300, 1100, 10, 50, 1});
    write(dir, {"z.png", 1024, 1024, 10.2, 50, 2});
    chooseFolder(dir);
    ASSERT_EQ(w->state().SizeClass1024, 1.0f);
    transform();
    EXPECT_EQ(w->statusText(), "Project files was written successfully...");
    const QString c = dir + "/DefaultC";
    EXPECT_EQ(listItems(w->List2), QStringList{c});
    EXPECT_EQ(filesIn(c, {"a*", "z*"}), QStringList({"a_0.jgw", "a_0.jpg", "a_1.jgw", "a_1.jpg", "a_2.jgw", "a_2.jpg",
                                                      "a_3.jgw", "a_3.jpg", "z.pgw", "z.png"}));
    expectMaster(dir + "/Default.kml", {c}, {50, 50 - 1100 * kPixel, 10.2 + 1024 * kPixel, 10});
    // Nothing was cut in the folder itself.
    EXPECT_FALSE(QDir(dir + "/Tgroup1").exists());
}

// An image taken out of a sliced folder: the next run removes its slices and
// their trees from the class folder, so the master no longer links it; the
// other images' slices and copies stay.
TEST_F(FolderSlicingTest, AnImageTakenOutOfTheFolderLeavesItsTree)
{
    const QString dir = folder("taken out");
    write(dir, {"p.png", 1100, 1100, 10, 50, 1});
    write(dir, {"q.png", 1100, 1100, 10.2, 50.2, 2});
    write(dir, {"r.png", 1024, 1024, 10.4, 50, 3});
    const QString c = dir + "/DefaultC";
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        if (run == 1) {
            ASSERT_TRUE(QFile::remove(dir + "/q.png"));
            ASSERT_TRUE(QFile::remove(dir + "/q.pgw"));
            w->mnuFileNew_Click();
        }
        chooseFolder(dir);
        transform();
        EXPECT_EQ(w->statusText(), "Project files was written successfully...");
    }
    EXPECT_EQ(filesIn(c, {"p*", "q*", "r*"}), QStringList({"p_0.jgw", "p_0.jpg", "p_1.jgw", "p_1.jpg", "p_2.jgw",
                                                            "p_2.jpg", "p_3.jgw", "p_3.jpg", "r.pgw", "r.png"}));
    QDirIterator left(c, {"q*"}, QDir::Files, QDirIterator::Subdirectories);
    EXPECT_FALSE(left.hasNext()) << left.next().toStdString();
    expectMaster(dir + "/Default.kml", {c}, {50, 50 - 1100 * kPixel, 10.4 + 1024 * kPixel, 10});
}

// A project of several folders saved after its run and run again: the class
// folders it lists are taken as they are, not sliced into class folders of
// their own, and the tree is the same file for file.
TEST_F(FolderSlicingTest, ASavedProjectOfSeveralFoldersRunsToTheSameTree)
{
    const QString north = folder("north");
    write(north, {"wide.png", 2500, 1100, 10, 50, 1});
    const QString south = folder("south");
    write(south, {"tile.png", 1024, 1024, 11.2, 50, 2});
    const QString output = folder("output");
    w->Check2->setChecked(true);
    chooseFolder(north);
    chooseFolder(south);
    machine.dialogs.folderAnswers.push_back(output);
    w->Command24_Click();
    transform();
    ASSERT_EQ(w->statusText(), "Project files was written successfully...");
    const QStringList classFolders{north + "/DefaultC", south + "/DefaultC"};
    ASSERT_EQ(listItems(w->List2), classFolders);
    const QString project = data.path() + "/several.zmr";
    machine.dialogs.saveAnswers.push_back(project);
    w->mnuFileSaveAs_Click();
    ASSERT_TRUE(QFile::exists(project));

    const auto tree = [&] {
        QStringList files;
        QDirIterator it(data.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(data.path()).relativeFilePath(it.next());
        files.removeAll("several.zmr");
        files.sort();
        return files;
    };
    const QStringList first = tree();
    const QByteArray master = ReadBytes(output + "/Default.kml");

    w->mnuFileNew_Click();
    machine.prompt.acceptAllMessages = true; // the load says how it went
    machine.dialogs.openAnswers.push_back(project);
    w->menopenproj_Click();
    machine.prompt.acceptAllMessages = false;
    machine.prompt.shown.clear();
    ASSERT_EQ(listItems(w->List2), classFolders);
    transform();
    EXPECT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
    EXPECT_EQ(w->statusText(), "Project files was written successfully...");
    EXPECT_EQ(listItems(w->List2), classFolders);
    EXPECT_FALSE(QDir(north + "/DefaultC/DefaultC").exists());
    EXPECT_FALSE(QDir(south + "/DefaultC/DefaultC").exists());
    EXPECT_EQ(tree(), first);
    EXPECT_EQ(ReadBytes(output + "/Default.kml"), master);
    expectMaster(output + "/Default.kml", classFolders, {50, 50 - 1100 * kPixel, 11.2 + 1024 * kPixel, 10});
}

// Every slice format: the slices and their world files agree, so the class
// folder is usable as it is, and each slice starts at 0,0 with its pyramid. A run over the
// folder list registers the class folder in List4 and leaves List2 alone.
TEST_F(FolderSlicingTest, SliceFormatsAgreeWithTheirWorldFiles)
{
    const struct {
        const char* format;
        const char* ext;
        const char* wext;
    } cases[] = {{"JPG", "jpg", "jgw"}, {"PNG", "png", "pgw"}, {"GIF", "gif", "gfw"}, {"TIF", "tif", "tfw"}};
    for (const auto& f : cases) {
        SCOPED_TRACE(f.format);
        const QString dir = folder(QStringLiteral("format %1").arg(f.format));
        write(dir, {"m.png", 2048, 1100, 10, 50, 1});
        w->frmOptions().Combo6->setEditText(f.format);
        w->List2->clear();
        w->List2->addItem(dir);
        w->state().MultiDirMode = 1;
        w->Command35_Click();
        EXPECT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();

        const QString c = dir + "/DefaultC";
        EXPECT_EQ(listItems(w->List2), QStringList{c});
        QStringList expected;
        for (int k = 0; k < 4; ++k) {
            expected << QStringLiteral("m_%1.%2").arg(k).arg(f.wext) << QStringLiteral("m_%1.%2").arg(k).arg(f.ext);
            const MagickResult page = MagickIdentify({"-format", "%g", c + QStringLiteral("/m_%1.%2").arg(k).arg(f.ext)});
            EXPECT_EQ(page.output, "1024x1024+0+0") << k;
        }
        expected.sort();
        EXPECT_EQ(filesIn(c, {"m_*"}), expected);
        // Each slice's pyramid was cut as the slice was written, for Multiple to find.
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(QFile::exists(c + QStringLiteral("/Tgroup1/Sgroup1/m_%1.%2").arg(k).arg(w->Combo2->currentText())));
        EXPECT_EQ(w->getdirinfo(c), 1.0f);
        EXPECT_EQ(w->state().SizeClass1024, 1.0f);
    }
}

// A multispectral GeoTIFF (five bands under min-is-black, as GDAL writes it)
// in a folder is sliced as the large-image cut slices it: the colour picture
// of its first three bands, opaque, though its fourth band is dark in places.
TEST_F(FolderSlicingTest, ABandStackIsSlicedInColour)
{
    const QString dir = folder("stack");
    const auto band = [](int b, int x, int y) {
        const int values[] = {x % 256, y % 256, (x + y) % 256, (x / 64 + y / 64) % 2 ? 255 : 0, 255};
        return values[b];
    };
    ASSERT_TRUE(WriteRaster(dir + "/scene.tif", GeoTiffLayout("Byte", 5, 1500, 1100),
                            [&](int b, int x, int y) { return double(band(b, x, y)); }));
    WriteWorld(dir + "/scene.tfw", WorldLines(10, 50, kPixel));
    w->frmOptions().Combo6->setEditText("PNG");
    w->List2->clear();
    w->List2->addItem(dir);
    w->state().MultiDirMode = 1;
    w->Command35_Click();
    EXPECT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();

    // Slice 0 starts at the image's corner.
    const QImage slice(dir + "/DefaultC/scene_0.png");
    ASSERT_EQ(slice.size(), QSize(1024, 1024));
    EXPECT_FALSE(slice.hasAlphaChannel());
    int wrong = 0;
    for (int y = 0; y < slice.height(); ++y) {
        for (int x = 0; x < slice.width(); ++x)
            wrong += slice.pixel(x, y) != qRgb(band(0, x, y), band(1, x, y), band(2, x, y));
    }
    EXPECT_EQ(wrong, 0);
}

} // namespace
} // namespace zr
