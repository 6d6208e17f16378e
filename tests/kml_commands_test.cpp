/*
 * Drives the main window's KML commands over folder pyramids laid on disk, one per tile class, and
 * checks the written root, the status text, what the fake shell was asked to open and which
 * prompts came up. Each test calls pyramid to build folders, the marker, an empty source tile with
 * its world file and every node image, then armFolderRun to point the window's fields and state at
 * that folder, and only then clicks a command. Where a prompt is to appear, the tests queue
 * machine.prompt.expect before the click.
 */
#include "kml_pyramid_fixture.h"
#include "shell/gui/MainWindow.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zr {
namespace {

// Pairs a tile class with a pointer to the command that writes its KML and the exact status that
// command leaves; the 1024 text reads "was" where the other two read "were".
struct ClassCase {
    TileClass tileClass;
    void (MainWindow::*command)();
    const char* status;
};

class KmlCommandsTest : public test::StartedWindowTest {
protected:

    // One source tile "B" with its world file, and every node image, as a
    // splitter leaves a folder run's pyramid.
    QString pyramid(TileClass id)
    {
        // The folder is named after the enum's integer value, so the three classes of one test
        // never share files.
        const QString base = data.filePath(QString::number(int(id)));
        test::MakePyramidFolders(base, id);
        test::WriteBytes(base + "/B.jpg", QByteArray());
        // World-file lines are pixel width, two rotations, pixel height, then west and north, so
        // this tile's bounds are west 10 and north 50, as the first test checks.
        test::WriteBytes(base + "/B.jgw", test::WorldFileBytes({"0.0001", "0", "0", "-0.0001", "10", "50"}));
        // Node images are empty .JPG files, matching the default JPG extension MakePyramidFolders
        // writes into Tgroup1.txt.
        test::MakePyramidImages(
            base, id, "B", [](int, const QString& image) { return image + ".JPG"; }, test::EmptyFile);
        return base;
    }

    void armFolderRun(TileClass id, const QString& base)
    {
        w->tilesdirr->setText(base);
        w->projname->setText("Survey");
        // 0 marks a folder run; only the level path of the class under test is set below, the
        // other two keep what the window held.
        w->state().SingleImageMode = 0;
        switch (id) {
        case TileClass::Size1024: w->state().Level1024Path = base; break;
        case TileClass::Size2048: w->state().Level2048Path = base; break;
        case TileClass::Size4096: w->state().Level4096Path = base; break;
        }
        w->pointFile1At(base);
    }
};

TEST_F(KmlCommandsTest, EachClassWritesItsRootAndOpensItWhenAsked)
{
    const ClassCase cases[] = {
        {TileClass::Size1024, &MainWindow::Command31_Click, "KML files was written successfully..."},
        {TileClass::Size2048, &MainWindow::Command27_Click, "KML files were written successfully..."},
        {TileClass::Size4096, &MainWindow::Command9_Click, "KML files were written successfully..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.tileClass));
        const QString base = pyramid(c.tileClass);
        armFolderRun(c.tileClass, base);
        w->Check3->setChecked(true);
        // Cleared on each pass so the check below sees only this class's open request.
        machine.shell.opened.clear();
        (w.get()->*c.command)();
        const QString root = base + "/Survey.kml";
        EXPECT_TRUE(QFile::exists(root));
        EXPECT_EQ(w->statusText().toStdString(), c.status);
        EXPECT_EQ(machine.shell.opened, QStringList({root}));
        EXPECT_EQ(w->state().ResultKmlPath, root);
        // ProjectBounds holds the tile: west and north from its world file.
        EXPECT_EQ(w->state().BoundsWest.toString().trimmed(), "10");
        EXPECT_EQ(w->state().BoundsNorth, 50.0);
        EXPECT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
    }
}

TEST_F(KmlCommandsTest, NotAskedToOpenTheRootLeavesItClosed)
{
    const QString base = pyramid(TileClass::Size2048);
    armFolderRun(TileClass::Size2048, base);
    // With Check3 off, the command still writes the root but asks the shell to open nothing.
    w->Check3->setChecked(false);
    w->Command27_Click();
    EXPECT_TRUE(QFile::exists(base + "/Survey.kml"));
    EXPECT_TRUE(machine.shell.opened.isEmpty());
}

// A desktop with no program for .kml files: both ways of opening the root
// say so, naming the file, and the written tree stays.
TEST_F(KmlCommandsTest, ARootNothingCanOpenIsNamed)
{
    const QString base = pyramid(TileClass::Size2048);
    armFolderRun(TileClass::Size2048, base);
    const QString root = base + "/Survey.kml";
    const QString text = "The KML file " + root
        + " was written but could not be opened: no program is set to open KML files. Install Google "
          "Earth (or another KML viewer) and set it to open .kml files, then open the file from there.";
    // nothingOpens makes the fake shell fail every open, which is what brings up the text on both
    // commands.
    machine.shell.nothingOpens = true;
    w->Check3->setChecked(true);

    machine.prompt.expect(text);
    w->Command27_Click();
    EXPECT_TRUE(QFile::exists(root));
    EXPECT_EQ(w->statusText().toStdString(), "KML files were written successfully...");

    machine.prompt.expect(text); // Load in GoogleEarth
    // Command26 tries to open the root again, so opened ends with the root twice and the same text
    // is shown a second time.
    w->Command26_Click();
    EXPECT_EQ(machine.shell.opened, QStringList({root, root}));
    // Fails if either queued expectation was left unused.
    EXPECT_TRUE(machine.prompt.allConsumed());
}

TEST_F(KmlCommandsTest, AMissingMarkerIsNamedAndNothingIsWritten)
{
    const QString base = pyramid(TileClass::Size1024);
    // Without the Tgroup1.txt marker the run must stop before anything is written.
    QFile::remove(base + "/Tgroup1.txt");
    armFolderRun(TileClass::Size1024, base);
    w->Check3->setChecked(true);
    // expectAny accepts any text, so the lines below check that exactly one prompt came and that
    // it names the missing marker's full path.
    machine.prompt.expectAny();
    w->Command31_Click();
    ASSERT_EQ(machine.prompt.shown.size(), 1u);
    EXPECT_TRUE(machine.prompt.shown[0].text.contains(base + "/Tgroup1.txt"))
        << machine.prompt.shown[0].text.toStdString();
    EXPECT_FALSE(QFile::exists(base + "/Survey.kml"));
    EXPECT_FALSE(w->statusText().contains("successfully"));
    EXPECT_TRUE(machine.shell.opened.isEmpty());
    // The result path must not point at a root that was never written.
    EXPECT_NE(w->state().ResultKmlPath, base + "/Survey.kml");
}

} // namespace
} // namespace zr
