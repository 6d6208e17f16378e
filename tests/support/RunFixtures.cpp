/*
 * Builds georeferenced inputs for runs, a pattern JPEG with a world file and a JPEG 2000. It
 * drives a started window's folder commands by queueing dialog answers before each call.
 * PartFilesUnder lists part files left under a folder.
 */
#include "RunFixtures.h"

#include "platform/PartNames.h"
#include "support/IntakeFixtures.h"
#include "support/StandInTools.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <gtest/gtest.h>

namespace zr::test {

namespace {

// 0.0001 degrees a pixel, so a 1100-pixel side spans 0.11 degrees.
constexpr double kPixel = 0.0001;

} // namespace

QString GeoJpeg(const QString& folder, const QString& name, int w, int h, double west, int salt)
{
    QDir().mkpath(folder);
    const QString base = folder + "/" + name;
    // North is fixed at 50; varying west places images side by side, and salt keeps their pixels
    // apart.
    EXPECT_TRUE(PatternImage(w, h, salt).save(base + ".jpg", "JPEG", 90));
    WriteWorld(base + ".jgw", WorldLines(west, 50, kPixel));
    return base + ".jpg";
}

QString GeoJpeg2000(const QString& folder, const QString& name, double west, int salt)
{
    QDir().mkpath(folder);
    const QString png = folder + "/" + name + ".src.png";
    // The pattern PNG only feeds the conversion and is removed after it.
    EXPECT_TRUE(PatternImage(1100, 1100, salt).save(png, "PNG"));
    const QString jp2 = MakeJpeg2000(folder + "/" + name + ".jp2", png, west, 50, kPixel);
    QFile::remove(png);
    return jp2;
}

void OpenFolder(StartedWindow& s, const QString& folder)
{
    // The answer is queued before Command14_Click runs, so it is in place for any folder question
    // that call asks.
    s.machine.dialogs.folderAnswers.push_back(folder);
    s.w->Command14_Click();
}

void ListFolders(StartedWindow& s, const QString& dir, const QStringList& folders)
{
    s.w->Check2->setChecked(true);
    s.w->List2->clear();
    // Each folder is opened and then added with Command15_Click; the last answer, dir, is queued
    // for Command24_Click.
    for (const QString& f : folders) {
        OpenFolder(s, f);
        s.w->Command15_Click();
    }
    s.machine.dialogs.folderAnswers.push_back(dir);
    s.w->Command24_Click();
}

QStringList PartFilesUnder(const QString& folder)
{
    QStringList parts;
    // QDir::Hidden is included so that part files with hidden names are found.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (PartNameMaker(QFileInfo(path).fileName().toStdString()))
            parts << path;
    }
    return parts;
}

} // namespace zr::test
