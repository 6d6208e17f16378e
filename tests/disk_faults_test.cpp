// A run onto a disk that fills up or cannot be written, through the main
// window: what the user is told, and what is left on disk.
#include "platform/FileMoves.h"
#include "platform/PartNames.h"
#include "shell/gui/MainWindow.h"
#include "support/FileHashes.h"
#include "support/IntakeFixtures.h"
#include "support/KmlChecks.h"
#include "support/RunFixtures.h"
#include "support/SmallDisk.h"
#include "support/WindowFixture.h"
#include "tiling_fixture.h"

#include <QCheckBox>
#include <QDir>
#include <QRegularExpression>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <algorithm>
#include <functional>
#include <sys/stat.h>

namespace zr {
namespace {

using namespace zr::test;

QString Reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void Put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QStringList FilesIn(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

class DiskFaultTest : public StartedWindowTest {
protected:
    // A 2048 image with its world file in folder, opened as the project image.
    QString openImage(const QString& folder)
    {
        const QString image = folder + "/area.jpg";
        MakeImage(image, 2048, 2048, "plasma:");
        WriteWorld(folder + "/area.jgw", WorldLines(10, 50, 0.0001));
        machine.dialogs.openAnswers.push_back(image);
        w->mnuFileOpen_Click();
        EXPECT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
        EXPECT_EQ(w->state().SizeClass2048, 1.0f);
        return image;
    }

    QStringList transform()
    {
        machine.prompt.acceptAllMessages = true;
        machine.prompt.shown.clear();
        w->Command25_Click();
        return machine.prompt.texts();
    }
};

// The image's folder cannot take the work folder: one message naming the
// folder and the system's reason, nothing cut, no KML writer after it.
TEST_F(DiskFaultTest, AWorkFolderThatCannotBeMadeGivesOneMessage)
{
    const QString folder = path("maps");
    ASSERT_TRUE(QDir().mkpath(folder));
    openImage(folder);
    Put(folder + "/area", "a file where the work folder belongs");
    const QStringList before = FilesIn(folder);

    EXPECT_EQ(transform(), QStringList({"The folder " + folder + "/area could not be made: " + Reason(EEXIST)
                                        + ". Nothing was cut and no KML file was written."}));
    EXPECT_EQ(w->statusText(), "Transformation was not complete: the tile folders could not be made...");
    EXPECT_EQ(FilesIn(folder), before);
}

TEST_F(DiskFaultTest, AReadOnlyImageFolderGivesOneMessage)
{
    SmallDisk disk(3 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    openImage(disk.path());
    ASSERT_TRUE(disk.makeReadOnly());
    const QStringList before = FilesIn(disk.path());

    EXPECT_EQ(transform(), QStringList({"The folder " + disk.path() + "/area could not be made: " + Reason(EROFS)
                                        + ". Nothing was cut and no KML file was written."}));
    EXPECT_EQ(FilesIn(disk.path()), before);
}

// The disk fills during the cut: the failed steps are counted, no KML
// writer follows the failed cut, and the root of an earlier run stays as it
// was.
TEST_F(DiskFaultTest, ADiskThatFillsDuringTheCutLeavesNoBrokenTree)
{
    SmallDisk disk(3 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    openImage(disk.path());
    const QString root = disk.path() + "/area.kml";
    Put(root, "previous root");
    ASSERT_TRUE(disk.fill(512 << 10));

    const QStringList messages = transform();
    ASSERT_EQ(messages.size(), 1) << messages.join("\n").toStdString();
    const QString base = disk.path() + "/area/";
    EXPECT_TRUE(messages[0].contains(QRegularExpression("^1 image could not be cut, so [1-9][0-9]* of the 85 tile "
                                                        "images are missing\\. No KML file was written\\. The cut "
                                                        "failed (first )?at ")))
        << messages[0].toStdString();
    // The cause names the tile that could not be written.
    EXPECT_TRUE(messages[0].contains("unable to write image `" + base)) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(Reason(ENOSPC))) << messages[0].toStdString();
    EXPECT_EQ(w->statusText(), "Transformation was not complete: some images could not be cut...");

    EXPECT_EQ(Bytes(root), QByteArray("previous root"));
    EXPECT_TRUE(AllKmlFiles(base).isEmpty()) << AllKmlFiles(base).join(" ").toStdString();
    EXPECT_EQ(QDir(disk.path()).entryList({"area.kml*"}, QDir::Files | QDir::Hidden), QStringList({"area.kml"}));
}

// A re-run over an earlier tree on a disk that answers otherwise than the
// run assumes: the replaced root and tiles keep their permissions and are
// on disk before they take their names; a flush or a permission that fails
// fails the run before anything takes its place; renames that stop working
// half-way leave a message that says exactly where every earlier file is.
struct DiskAnswer {
    const char* name;
    // The errno a call gets (0 lets it go); renames counts those made so
    // far, kml those onto KML files.
    std::function<int(FileCall call, const QString& path, const QString& to, int renames, int kml)> answer;
    int told; // the errno the message gives; 0 when the run goes well
    bool keepsEverything; // the earlier tree keeps every byte under its names
};

int RenamesStopAfter(int n, FileCall call, int renames, int error)
{
    return (call == FileCall::Rename || call == FileCall::Link) && renames >= n ? error : 0;
}

const DiskAnswer kDiskAnswers[] = {
    {"the disk answers well", [](FileCall, const QString&, const QString&, int, int) { return 0; }, 0, false},
    {"every flush fails",
     [](FileCall call, const QString&, const QString&, int, int) {
         return call == FileCall::Fsync || call == FileCall::Syncfs ? EIO : 0;
     },
     EIO, true},
    {"no permission can be given",
     [](FileCall call, const QString&, const QString&, int, int) { return call == FileCall::Chmod ? EPERM : 0; },
     EPERM,
     true},
    {"the disk turns read-only after a few renames",
     [](FileCall call, const QString&, const QString&, int renames, int) {
         return RenamesStopAfter(4, call, renames, EROFS);
     },
     EROFS, false},
    {"the disk turns read-only half-way",
     [](FileCall call, const QString&, const QString&, int renames, int) {
         return RenamesStopAfter(40, call, renames, EROFS);
     },
     EROFS, false},
    {"names cannot be taken back half-way, other names can",
     [](FileCall call, const QString&, const QString& to, int renames, int) {
         return to.contains(".earlier") ? 0 : RenamesStopAfter(40, call, renames, EIO);
     },
     EIO, false},
    {"KML files cannot take their names half-way",
     [](FileCall call, const QString&, const QString& to, int, int kml) {
         return call == FileCall::Rename && to.endsWith(".kml") && kml >= 10 ? EIO : 0;
     },
     EIO, false},
};

class DiskAnswers : public ::testing::TestWithParam<CutEngine> {
protected:
    void SetUp() override { qputenv("ZEMORA_CUT_ENGINE", GetParam() == CutEngine::ArgumentLists ? "arguments" : ""); }
    void TearDown() override
    {
        SetFileCallHook({});
        qunsetenv("ZEMORA_CUT_ENGINE");
    }
};

mode_t Permissions(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The files under folder holding each of the given bytes.
QMap<QByteArray, QStringList> WhereBytesAre(const QString& folder)
{
    QMap<QByteArray, QStringList> where;
    const QMap<QString, QByteArray> now = FileHashes(folder);
    for (auto it = now.begin(); it != now.end(); ++it)
        where[it.value()] << it.key();
    return where;
}

// The message tells of a file kept away from its name: by its name, or
// among so many in its folder.
void ExpectTold(const QString& message, const QString& file, const QString& many, int count)
{
    if (message.contains(file))
        return;
    // The folder stands in the list of folders that hold them.
    const QString folder = QFileInfo(file).path();
    EXPECT_TRUE(message.contains(QStringLiteral(" %1 are %2").arg(count).arg(many))
                && (message.contains(folder + ", ") || message.contains(folder + ".")))
        << file.toStdString() << " is not told in: " << message.toStdString();
}

// After a re-run that could not put every earlier file back: each earlier
// file of before is somewhere under dir, and the messages say where, once:
// every root by name, every other file by name or among so many in its
// folder; no root is said to be left as it was when none stands at its
// name, and no tile image is said to be an earlier run's when its name
// holds this run's bytes.
void ExpectToldWhereEveryEarlierFileIs(const QMap<QString, QByteArray>& before, const QString& dir,
                                       const QStringList& roots, const QStringList& messages)
{
    const QString message = messages.join("\n");
    const QMap<QByteArray, QStringList> where = WhereBytesAre(dir);
    int keptAtName = 0;
    int tilesKept = 0;
    for (auto it = before.begin(); it != before.end(); ++it) {
        const QStringList at = where.value(it.value());
        ASSERT_FALSE(at.isEmpty()) << it.key().toStdString() << " is lost";
        if (at.contains(it.key())) {
            ++keptAtName;
            tilesKept += it.key().endsWith(".jpg", Qt::CaseInsensitive) ? 1 : 0;
        }
    }
    EXPECT_LT(keptAtName, before.size());
    // What is left under a hidden name or a visible ".earlier" one is an
    // earlier file: named, or among so many in its folder.
    QStringList hidden = PartFilesUnder(dir), visible;
    for (const QString& file : FilesIn(dir)) {
        if (QFileInfo(file).fileName().contains(".earlier"))
            visible << file;
    }
    const auto unnamed = [&](const QStringList& files) {
        return int(std::count_if(files.begin(), files.end(), [&](const QString& f) { return !message.contains(f); }));
    };
    for (const QString& file : visible)
        ExpectTold(message, file, "kept beside their own names", unnamed(visible));
    for (const QString& file : hidden)
        ExpectTold(message, file, "under hidden names", unnamed(hidden));
    for (const QString& root : roots) {
        if (QFile::exists(root))
            continue;
        EXPECT_FALSE(message.contains("left as it was")) << message.toStdString();
        EXPECT_FALSE(message.contains("kept as it was")) << message.toStdString();
        EXPECT_TRUE(message.contains(root + ": it is") || message.contains("root KML file " + root))
            << message.toStdString();
    }
    // Told once in a message.
    for (const QString& one : messages) {
        EXPECT_LE(one.count("could not be kept whole."), 1 + one.count("No KML file of this folder was written"))
            << one.toStdString();
        EXPECT_LE(one.count("earlier files could not be put back ("), 1) << one.toStdString();
    }
    const QRegularExpression told(" (\\d+) tile images this run did not put in place are those of an earlier run");
    if (roots.size() == 1) {
        if (const QRegularExpressionMatch m = told.match(message); m.hasMatch())
            EXPECT_EQ(m.captured(1).toInt(), tilesKept) << message.toStdString();
    }
}

TEST_P(DiskAnswers, ARerunTellsWhatIsOnDisk)
{
    for (const DiskAnswer& c : kDiskAnswers) {
        SCOPED_TRACE(c.name);
        StartedWindow s;
        const QString dir = s.data.path() + "/photo";
        s.machine.dialogs.openAnswers.push_back(GeoJpeg(dir, "area", 2048, 2048, 10, 1));
        s.w->mnuFileOpen_Click();
        s.w->Command25_Click();
        ASSERT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
        const QString root = dir + "/area.kml";
        const QStringList tiles = QDir(dir + "/area/Tgroup1/Sgroup2").entryList({"*.jpg"}, QDir::Files, QDir::Name);
        ASSERT_FALSE(tiles.isEmpty());
        const QString tile = dir + "/area/Tgroup1/Sgroup2/" + tiles.front();
        for (const QString& file : {root, tile})
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
        // Another picture at another place: every tile and node file changes.
        GeoJpeg(dir, "area", 2048, 2048, 10.05, 2);
        QMap<QString, QByteArray> before = FileHashes(dir);
        before.remove(dir + "/area.jpg");
        before.remove(dir + "/area.jgw");

        int renames = 0, kml = 0;
        QStringList calls;
        SetFileCallHook([&](FileCall call, const QString& path, const QString& to) {
            const int error = c.answer(call, path, to, renames, kml);
            if (call == FileCall::Rename && error == 0) {
                ++renames;
                kml += to.endsWith(".kml") ? 1 : 0;
            }
            if (call == FileCall::Fsync || call == FileCall::Syncfs)
                calls << "flush";
            else if (call == FileCall::Rename && to == root)
                calls << "root";
            return error;
        });
        s.machine.prompt.acceptAllMessages = true;
        s.machine.shell.opened.clear();
        s.w->Command25_Click();
        SetFileCallHook({});
        const QString message = s.machine.prompt.texts().join("\n");

        if (c.told == 0) {
            EXPECT_TRUE(message.isEmpty()) << message.toStdString();
            EXPECT_EQ(Permissions(root), 0600u);
            EXPECT_EQ(Permissions(tile), 0600u);
            // The root goes up over files already on disk.
            ASSERT_TRUE(calls.contains("root"));
            EXPECT_TRUE(calls.indexOf("flush") >= 0 && calls.indexOf("flush") < calls.indexOf("root"))
                << calls.join(" ").toStdString();
            EXPECT_TRUE(PartFilesUnder(dir).isEmpty()) << PartFilesUnder(dir).join(" ").toStdString();
            continue;
        }
        ASSERT_EQ(s.machine.prompt.shown.size(), 1u) << message.toStdString();
        EXPECT_TRUE(message.contains(Reason(c.told))) << message.toStdString();
        EXPECT_FALSE(s.w->statusText().contains("successfully")) << s.w->statusText().toStdString();
        EXPECT_TRUE(s.machine.shell.opened.isEmpty());
        if (c.keepsEverything) {
            ExpectKept(before, dir);
            EXPECT_EQ(Permissions(root), 0600u);
            EXPECT_FALSE(message.contains("could not be put back")) << message.toStdString();
            continue;
        }
        ExpectToldWhereEveryEarlierFileIs(before, dir, {root}, s.machine.prompt.texts());
    }
}

// A folder of large images sliced into a class folder under a master, cut
// again while the disk turns read-only at a quarter, half and three
// quarters of the renames a whole re-run makes: every message, the folder
// report after the cut's, tells where each earlier file is, once.
TEST_P(DiskAnswers, ASlicedFolderTellsWhereEveryEarlierFileIs)
{
    const auto run = [](StartedWindow& s, const QString& dir, int salt) {
        for (const char* name : {"a wide", "b tall & co", "c 50% été"})
            GeoJpeg(dir + "/maps", name, 1500, 1100, 10 + 0.2 * (name[0] - 'a') + salt * 0.01, salt);
        s.w->Check2->setChecked(false);
        OpenFolder(s, dir + "/maps");
        s.machine.prompt.acceptAllMessages = true;
        s.w->Command25_Click();
    };
    // How many renames a whole re-run makes.
    int renames = 0;
    {
        StartedWindow s;
        run(s, s.data.path(), 1);
        SetFileCallHook([&](FileCall call, const QString&, const QString&) {
            renames += call == FileCall::Rename ? 1 : 0;
            return 0;
        });
        run(s, s.data.path(), 2);
        SetFileCallHook({});
        ASSERT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
        ASSERT_GT(renames, 100);
    }
    for (const int quarter : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << quarter << " quarter(s) of the renames");
        StartedWindow s;
        const QString dir = s.data.path();
        run(s, dir, 1);
        ASSERT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
        QMap<QString, QByteArray> before = FileHashes(dir + "/maps");
        int made = 0;
        SetFileCallHook([&](FileCall call, const QString&, const QString&) {
            if (call != FileCall::Rename && call != FileCall::Link)
                return 0;
            if (made >= renames * quarter / 4)
                return EROFS;
            made += call == FileCall::Rename ? 1 : 0;
            return 0;
        });
        run(s, dir, 2);
        SetFileCallHook({});
        ForgetChanged(before, dir + "/maps");
        const QString message = s.machine.prompt.texts().join("\n");
        ASSERT_FALSE(message.isEmpty());
        EXPECT_TRUE(message.contains(Reason(EROFS))) << message.toStdString();
        ExpectToldWhereEveryEarlierFileIs(before, dir + "/maps",
                                          {dir + "/maps/Default.kml", dir + "/maps/DefaultC/Default0.kml"},
                                          s.machine.prompt.texts());
    }
}

// Every file a re-run replaces keeps the permissions the user gave the
// earlier one, whatever moved that one aside first: tiles, slices and their
// world files, node files and roots, on every road that cuts.
TEST_P(DiskAnswers, EveryReplacedFileKeepsItsPermissions)
{
    const struct {
        const char* name;
        std::function<void(StartedWindow&, const QString& dir, int salt)> open;
        QString output; // relative to dir
    } roads[] = {
        {"a square",
         [](StartedWindow& s, const QString& dir, int salt) {
             s.machine.dialogs.openAnswers.push_back(GeoJpeg(dir, "area", 2048, 2048, 10 + salt * 0.01, salt));
             s.w->mnuFileOpen_Click();
         },
         ""},
        {"a large image",
         [](StartedWindow& s, const QString& dir, int salt) {
             s.machine.dialogs.openAnswers.push_back(GeoJpeg(dir, "mosaic", 1500, 1100, 10 + salt * 0.01, salt));
             s.w->mnuFileOpen_Click();
         },
         "mosaicL"},
        {"a folder sliced",
         [](StartedWindow& s, const QString& dir, int salt) {
             GeoJpeg(dir + "/maps", "wide", 1500, 1100, 10 + salt * 0.01, salt);
             GeoJpeg(dir + "/maps", "square", 1024, 1024, 10.3 + salt * 0.01, salt);
             OpenFolder(s, dir + "/maps");
         },
         "maps"},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        StartedWindow s;
        const QString dir = s.data.path();
        road.open(s, dir, 1);
        s.w->Command25_Click();
        ASSERT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
        QStringList own;
        for (const QString& file : FilesIn(dir + "/" + road.output)) {
            if (!file.contains("/maps/wide.") && !file.contains("/maps/square.") && !file.contains("/area.j")
                && !file.contains("/mosaic.j"))
                own << file;
        }
        ASSERT_GT(own.size(), 20);
        for (const QString& file : own)
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
        s.w->Check2->setChecked(false);
        road.open(s, dir, 2);
        s.w->Command25_Click();
        ASSERT_TRUE(s.machine.prompt.shown.empty()) << s.machine.prompt.texts().join("|").toStdString();
        QStringList widened;
        for (const QString& file : own) {
            if (QFile::exists(file) && Permissions(file) != 0600u)
                widened << QString("%1 %2").arg(QFileInfo(file).fileName()).arg(Permissions(file), 0, 8);
        }
        EXPECT_TRUE(widened.isEmpty()) << widened.join(", ").toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, DiskAnswers, ::testing::Values(CutEngine::InMemory, CutEngine::ArgumentLists),
                         [](const auto& info) { return EngineName(info.param).toStdString(); });

} // namespace
} // namespace zr
