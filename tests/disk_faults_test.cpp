// A run onto a disk that fills up or cannot be written, through the main
// window: what the user is told, and what is left on disk.
#include "shell/gui/MainWindow.h"
#include "support/IntakeFixtures.h"
#include "support/KmlChecks.h"
#include "support/SmallDisk.h"
#include "support/WindowFixture.h"

#include <QDir>
#include <QRegularExpression>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>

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

} // namespace
} // namespace zr
