// A large image that cannot be sliced ends with a message that names the
// cause, never silently and never with the success text, and nothing is
// transformed after it.
#include "shell/gui/MainWindow.h"
#include "platform/FileSystem.h"
#include "support/IntakeFixtures.h"
#include "support/StandInTools.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>

namespace zr {
namespace {

using namespace zr::test;

// Drives the main window through large images that cannot be sliced and checks how each failure is
// reported. SetUp makes a "maps" folder under the test data path, and the helpers below put inputs
// there. jpeg() opens an image through the window's open dialog. fakeDecoder() writes a shell
// script in place of the decoder tool. decoderImage() sets the project image fields directly. Each
// case then clicks Command25 with Check3 checked and expects exactly one prompt, made of
// kNotTransformed followed by the cause. It also expects a status starting "Slicing failed",
// nothing opened in the shell, no KML file, and the file-open menu enabled again.
const QString kNotTransformed = "The large image was not transformed: ";

class LargeImageFaults : public StartedWindowTest {
protected:
    void SetUp() override
    {
        StartedWindowTest::SetUp();
        UseRealProcesses(machine);
        dir = data.path() + "/maps";
        QDir().mkpath(dir);
    }

    QString jpeg(const QString& name, int width, int height)
    {
        // Writes the image with a world file at origin 10,50 and pixel size 0.0001. It then queues
        // the path as the open dialog's next answer, so Command29_Click opens it without asking.
        // An accepted image shows no prompt.
        MakeImage(dir + "/" + name + ".jpg", width, height, "gradient:navy-orange");
        WriteWorld(dir + "/" + name + ".jgw", WorldLines(10, 50, 0.0001));
        machine.dialogs.openAnswers.push_back(dir + "/" + name + ".jpg");
        w->Command29_Click();
        EXPECT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
        return dir + "/" + name + ".jpg";
    }

    // A decoder that logs the given lines when asked for a log and ends
    // every window decode with the given code.
    void fakeDecoder(const QString& logLines, int windowExit)
    {
        const QString path = machine.programDir() + "/mrsidgeodecode_win";
        QFile::remove(path); // never write through a link to the built tool
        QFile script(path);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // With an argument exactly "-log", the script prints logLines to info.txt in its working
        // directory and exits 0. Every other call exits with windowExit. printf turns the literal
        // \r\n in logLines into CRLF line ends.
        script.write(QStringLiteral("#!/bin/sh\n"
                                    // The option itself, not "-log" anywhere in a path.
                                    "for a in \"$@\"; do if [ \"$a\" = -log ]; then printf '%1' > info.txt; "
                                    "exit 0; fi; done\n"
                                    "exit %2\n")
                         .arg(logLines)
                         .arg(windowExit)
                         .toUtf8());
        script.close();
        // Adds the owner execute bit, without which the script cannot be run as the tool.
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }

    // An image the decoder slicer takes, set as the project image.
    QString decoderImage(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        // Sets the project fields and enables Command25 directly, without the open dialog, so the
        // click that follows is allowed.
        w->Projectimage->setText(dir + "/" + name);
        w->projdir->setText(w->GetProjDir(dir + "/" + name));
        w->setAvailable(w->Command25, true);
        return dir + "/" + name;
    }

    QString dir;
};

TEST_F(LargeImageFaults, EachCauseIsNamed)
{
    struct Case {
        const char* name;
        std::function<QString()> arrange; // returns the message expected after the prefix
    };
    const Case cases[] = {
        {"a crop that fails",
         [&] {
             const QString image = jpeg("broken", 1500, 1100);
             QFile f(image);
             // Half the data: ImageMagick only warns of it, and would cut grey.
             EXPECT_TRUE(f.open(QIODevice::ReadWrite));
             // Truncating the file to half its size leaves a readable header over incomplete data.
             f.resize(f.size() / 2);
             f.close();
             return QStringLiteral("1 step of the slicing failed. 4 of the 4 slices are missing. No KML file "
                                   "was written. The slicing failed at %1/broken.jpg: ")
                .arg(dir);
         }},
        {"a world file gone since the image was opened",
         [&] {
             jpeg("unplaced", 1500, 1100);
             QFile::remove(dir + "/unplaced.jgw");
             return QStringLiteral("its world file '%1/unplaced.jgw' was not found.").arg(dir);
         }},
        {"a file standing where the slice folder belongs",
         [&] {
             jpeg("blocked", 1500, 1100);
             // A plain file named after the image plus "L" takes the slice folder's place, so
             // making the folder fails with EEXIST.
             WriteWorld(dir + "/blockedL", WorldLines(10, 50, 0.0001));
             return QStringLiteral("the folder '%1/blockedL' cannot be made: %2.").arg(dir, SystemReason(EEXIST));
         }},
        {"a MrSID image the decoder cannot read",
         [&] {
             // Removes any script left by an earlier case before installing the tool, so the case
             // runs against the installed decoder.
             QFile::remove(machine.programDir() + "/mrsidgeodecode_win");
             InstallTool(machine, "mrsidgeodecode_win");
             const QString sid = decoderImage("survey.sid", QByteArray("msid") + QByteArray(100, '\1'));
             return QStringLiteral("the decoder wrote no log for '%1', so it cannot read the image (MrSID "
                                   "images cannot be decoded on this system).")
                 .arg(sid);
         }},
        {"a log without a size",
         [&] {
             fakeDecoder("Decoded\\r\\n", 0);
             const QString jp2 = decoderImage("nosize.jp2", "jp2");
             return QStringLiteral("the decoder's log gives no width and height for '%1'.").arg(jp2);
         }},
        {"windows the decoder does not write",
         [&] {
             fakeDecoder("Width: 2500\\r\\nHeight: 1100\\r\\n", 3);
             decoderImage("scan.jp2", "jp2");
             return QStringLiteral("6 steps of the slicing failed. No KML file was written. The slicing failed "
                                   "first at %1/DefaultC/scan1-1.jpg: the decoder ended with code 3.")
                 .arg(dir);
         }},
        {"a file standing where a class folder of the decoder slicer belongs",
         [&] {
             fakeDecoder("Width: 2500\\r\\nHeight: 1100\\r\\n", 0);
             decoderImage("classes.jp2", "jp2");
             // The project name sets the class folder "BlockedA", which the plain file written
             // next already occupies.
             w->projname->setText("Blocked");
             WriteWorld(dir + "/BlockedA", WorldLines(10, 50, 0.0001));
             return QStringLiteral("the folder '%1/BlockedA' cannot be made: %2.").arg(dir, SystemReason(EEXIST));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case is arranged before the prompt is set to accept any text and before the shell
        // record is cleared. Only what Command25_Click does is then checked, not what the
        // arrangement did.
        const QString expected = kNotTransformed + c.arrange();
        machine.prompt.expectAny();
        machine.shell.opened.clear();
        w->Check3->setChecked(true);
        w->Command25_Click();
        ASSERT_EQ(machine.prompt.shown.size(), 1u) << machine.prompt.texts().join("|").toStdString();
        // The check is startsWith because text after the expected cause, such as the crop's own
        // reason after "broken.jpg: ", is left open.
        EXPECT_TRUE(machine.prompt.shown[0].text.startsWith(expected))
            << machine.prompt.shown[0].text.toStdString() << "\n" << expected.toStdString();
        EXPECT_FALSE(w->statusText().contains("successfully")) << w->statusText().toStdString();
        EXPECT_TRUE(w->statusText().startsWith("Slicing failed")) << w->statusText().toStdString();
        // Nothing was cut after the failure.
        EXPECT_TRUE(machine.shell.opened.isEmpty());
        EXPECT_TRUE(QDir(dir).entryList({"*.kml"}, QDir::Files).isEmpty());
        EXPECT_TRUE(w->mnuFileOpen->isEnabled());
        // Clearing the prompts and closing the project makes the next case start with no image
        // open.
        machine.prompt.shown.clear();
        w->mnuFileClose_Click();
    }
}

TEST_F(LargeImageFaults, GenWorldFWithNothingSliced)
{
    // Command32 run before any slicing finds a slice size of 0 and stops with this message.
    machine.prompt.expect(kNotTransformed + "the slice size is 0 (no image has been sliced).");
    w->Command32_Click();
    EXPECT_TRUE(machine.prompt.allConsumed());
}

TEST_F(LargeImageFaults, TooSmallForTheDecoderSlicer)
{
    fakeDecoder("Width: 800\\r\\nHeight: 1000\\r\\n", 0);
    decoderImage("tiny.jp2", "jp2");
    machine.prompt.expect("This image is too small to be sliced, the image has to be at least (1024x1024 pixels)");
    w->Command25_Click();
    EXPECT_TRUE(machine.prompt.allConsumed());
    // The only process run is the "-log" probe. The 800x1000 size is rejected before any window is
    // decoded.
    EXPECT_EQ(machine.processes.calls.size(), 1u); // the probe only
}

} // namespace
} // namespace zr
