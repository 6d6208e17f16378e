/*
 * Drives the main window's image and folder intake through a fake machine whose dialogs answer
 * from queues, whose prompts are checked against expected texts, and whose process and shell calls
 * are recorded. Each test queues the file or folder a dialog should return, lists the prompts it
 * expects, calls a click handler, and then reads widgets, the window state and the recorded calls.
 * IntakeTest adds helpers that make a referenced image and open it, and FolderTest adds one that
 * builds a folder of images. The message builders near the top give the exact wording the window
 * must show, so that a refusal is told apart from a silent failure. Transform counts as armed when
 * Command25 holds the enable state the window asked for.
 */
#include "platform/Magick.h"
#include "platform/qt/QtPlatform.h"
#include "platform/Shell.h"
#include "shell/gui/MainWindow.h"
#include "support/FakePlatform.h"
#include "support/FifoWatch.h"
#include "support/IntakeFixtures.h"
#include "support/WindowFixture.h"
#include "support/WindowSnapshot.h"

#include <QCheckBox>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

namespace zr {
namespace {

using test::MakeGeoTiff;
using test::MakeImage;
using test::WorldLines;
using test::WriteWorld;

// Expected when the world file's reference point lies outside latitude and longitude range.
// Several refusal cases share it: projected metres, a longitude just past 180, and a latitude past
// 90.
const QString kM9 = QStringLiteral(
    "The Selected image is not using 'WGS84 Datum Projection'. Google Earth requires a raster in "
    "TIFF, JPEG, or PNG format with a WGS84 Lat/Lon Coordinate Reference System (WGS84 Geographic). "
    "If you are using some projection other than Lat/Lon Google Earth will not be able to display "
    "your image correctly!");

// Builds the missing world file message from the image's base name, the world extension that was
// looked for, and the folder, which gets a trailing slash. For example, m8("bare", "pgw", dir)
// names "bare.pgw".
QString m8(const QString& base, const QString& wext, const QString& folder)
{
    return "There are no reference 'world file' associated with this image. ZMR cannot process "
           "unreferenced images. A World file named: '"
        + base + "." + wext + "' has to exists in the folder '" + folder + "/'";
}

// Builds the refusal for a file the opener cannot treat as an image; `why` gives either the
// unknown extension or the missing one.
QString unknownKind(const QString& file, const QString& why)
{
    return "The file '" + file + "' cannot be opened as an image: " + why
        + ". ZMR opens .bmp, .gif, .jpg, .jpeg, .png, .tif, .tiff, .jp2 and .sid images, each with its world "
          "file beside it.";
}

// Builds the refusal for a world file whose box leaves the globe; `why` gives the failing line or
// edge.
QString offGlobe(const QString& world, const QString& why)
{
    return "The world file '" + world + "' does not place the image on the globe: " + why + ".";
}

// Builds the refusal for a path that exists but is not a regular file; `kind` is the wording for a
// FIFO, a device or a folder.
QString notRegular(const QString& file, const QString& kind)
{
    return "The image '" + file + "' is not a regular file but " + kind + ", so ZMR cannot read it as an image.";
}

// Collects a list widget's item texts in row order, so a whole list can be compared with one
// QStringList.
QStringList items(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Reads the dynamic property the window stores on Command25 rather than the widget's own enabled
// flag. Every test in this file treats this property as the Transform state.
bool transformArmed(const MainWindow& w)
{
    return w.Command25->property("requestedEnabled").toBool();
}

// Fixture whose window is already started; the helpers below write into its data folder through
// path().
class IntakeTest : public test::StartedWindowTest {
public:
    // An image with its world file in range.
    QString referenced(const QString& name, int width, int height, const QString& wext)
    {
        // The world file is named by completeBaseName plus the given extension, so "photo.jpeg"
        // with "jgw" gives "photo.jgw". WorldLines(10, 50) is the in-range world used throughout.
        MakeImage(path(name), width, height);
        WriteWorld(path(QFileInfo(name).completeBaseName() + "." + wext), WorldLines(10, 50));
        return path(name);
    }

    void open(const QString& file)
    {
        // The answer must be queued before the click, because the fake dialog takes it from the
        // queue. An empty queue is how a test cancels the dialog.
        machine.dialogs.openAnswers.push_back(file);
        w->mnuFileOpen_Click();
    }
};

// A 1024 by 1024 image sets SizeClass1024 to 1 and leaves both large-image values at 0. The
// project folder and the kml path both become the image's folder.
TEST_F(IntakeTest, OpeningAReferencedImageFillsTheProjectAndArmsTransform)
{
    const QString file = referenced("area.jpg", 1024, 1024, "jgw");
    open(file);
    EXPECT_TRUE(machine.prompt.shown.empty());
    EXPECT_EQ(machine.dialogs.openRequests.back().title, "Open");
    EXPECT_EQ(w->Projectimage->text(), file);
    EXPECT_EQ(w->projdir->text(), data.path());
    EXPECT_EQ(w->kmlpath->text(), data.path());
    EXPECT_EQ(w->imagename->text(), "area");
    EXPECT_EQ(w->Label1->text(), "1024");
    EXPECT_EQ(w->Label2->text(), "1024");
    EXPECT_EQ(w->statusText(), "Image loaded...");
    EXPECT_EQ(w->state().SizeClass1024, 1.0f);
    EXPECT_EQ(w->state().LargeImageFlag, 0);
    EXPECT_EQ(w->state().LargeImageMode, 0.0f);
    EXPECT_TRUE(transformArmed(*w));
}

// The long spellings of JPEG and TIFF open with the world file users give
// them; a missing one is named by that world file.
TEST_F(IntakeTest, LongExtensionsTakeTheirUsualWorldFiles)
{
    // "plan.tiff" with "TFW" checks that an upper case world extension is found beside a lower
    // case image name.
    const struct {
        const char* image;
        const char* world;
    } cases[] = {{"photo.jpeg", "jgw"}, {"Scan.TIFF", "tfw"}, {"plan.tiff", "TFW"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        const QString file = referenced(c.image, 1024, 1024, c.world);
        open(file);
        EXPECT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
        EXPECT_EQ(w->Projectimage->text(), file);
        EXPECT_EQ(w->statusText(), "Image loaded...");
        EXPECT_TRUE(transformArmed(*w));
    }
    // The .jpeg image has no world file, so the refusal names "bare.jgw": the long spelling looks
    // for the same world extension as .jpg.
    MakeImage(path("bare.jpeg"), 1024, 1024);
    machine.prompt.expect(m8("bare", "jgw", data.path()));
    open(path("bare.jpeg"));
    EXPECT_TRUE(machine.prompt.allConsumed());
    EXPECT_FALSE(transformArmed(*w));
}

// A refusal case builds its input file and its expected message from the running fixture, because
// both depend on the data folder's path.
struct RefusalCase {
    const char* name;
    std::function<QString(IntakeTest&)> make; // returns the file to open
    std::function<QString(IntakeTest&)> message;
};

TEST_F(IntakeTest, EveryRefusalShowsItsMessageAndLeavesACleanProject)
{
    // Every case leads to a prompt; none of them may call an external tool or leave a project
    // behind.
    const RefusalCase cases[] = {
        {"no world file",
         [](IntakeTest& t) { return MakeImage(t.path("bare.png"), 1024, 1024); },
         [](IntakeTest& t) { return m8("bare", "pgw", t.data.path()); }},
        // A file whose extension has no world file is named with that
        // extension, not with a world file name ending in a dot.
        {"project file picked as an image",
         [](IntakeTest& t) {
             // The file is made as a real PNG and then renamed, so only the extension, not the
             // content, can cause the refusal.
             const QString made = MakeImage(t.path("made.png"), 1024, 1024);
             EXPECT_TRUE(QFile::rename(made, t.path("survey.zmr")));
             return t.path("survey.zmr");
         },
         [](IntakeTest& t) { return unknownKind(t.path("survey.zmr"), "ZMR does not know the extension '.zmr' "
                                                                     "as an image with a reference 'world file'"); }},
        {"name without extension",
         [](IntakeTest& t) {
             const QString made = MakeImage(t.path("made.png"), 1024, 1024);
             EXPECT_TRUE(QFile::rename(made, t.path("scan")));
             return t.path("scan");
         },
         [](IntakeTest& t) { return unknownKind(t.path("scan"), "its name has no extension"); }},
        {"image that is not there",
         [](IntakeTest& t) { return t.path("moved.jpg"); },
         [](IntakeTest& t) {
             return "The image '" + t.path("moved.jpg")
                 + "' cannot be found: it has been moved, renamed or deleted. Open it from where it is now.";
         }},
        {"projected coordinates",
         [](IntakeTest& t) {
             MakeImage(t.path("utm.jpg"), 1024, 1024);
             // The six lines hold metre-scale coordinates, far outside degree range, so the
             // reference point check rejects them with kM9.
             WriteWorld(t.path("utm.jgw"), {"0.5", "0", "0", "-0.5", "500000", "4649776"});
             return t.path("utm.jpg");
         },
         [](IntakeTest&) { return kM9; }},
        {"just past the meridian bound",
         [](IntakeTest& t) {
             MakeImage(t.path("east.jpg"), 1024, 1024);
             WriteWorld(t.path("east.jgw"), WorldLines(180.000001, 10));
             return t.path("east.jpg");
         },
         [](IntakeTest&) { return kM9; }},
        {"four-line world file",
         [](IntakeTest& t) {
             MakeImage(t.path("short.jpg"), 1024, 1024);
             // Only four of the six lines are written; the message counts how many numbers were
             // found.
             WriteWorld(t.path("short.jgw"), {"0.0001", "0", "0", "-0.0001"});
             return t.path("short.jpg");
         },
         [](IntakeTest& t) {
             return "The world file '" + t.path("short.jgw")
                 + "' cannot be used: it holds only 4 of its six numbers.";
         }},
        {"unmeasurable image",
         [](IntakeTest& t) {
             // Only ten bytes are written, while the world file beside them is valid, so the
             // refusal can only come from measuring the image.
             QFile f(t.path("broken.jpg"));
             f.open(QIODevice::WriteOnly);
             f.write(QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10));
             f.close();
             WriteWorld(t.path("broken.jgw"), WorldLines(10, 50));
             return t.path("broken.jpg");
         },
         [](IntakeTest&) { return QStringLiteral("Unable to load image!"); }},
    };
    // Before each case, projname is set to "Survey" so that the reset to "Default" afterwards can
    // be seen.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w->projname->setText("Survey");
        const QString file = c.make(*this);
        machine.prompt.expect(c.message(*this));
        open(file);
        EXPECT_TRUE(machine.prompt.allConsumed());
        EXPECT_EQ(w->projname->text(), "Default");
        EXPECT_TRUE(w->Projectimage->text().isEmpty());
        EXPECT_FALSE(transformArmed(*w));
        EXPECT_TRUE(machine.processes.calls.empty()); // no tool for these extensions
    }
}

// Past its reference point, the box a world file gives the measured image
// must lie on the globe. Every opener refuses one that does not by the world
// file's name, and the project is not armed.
TEST_F(IntakeTest, AWorldFileWhoseBoxIsNoPlaceOnTheGlobeIsRefusedByName)
{
    const struct {
        const char* name;
        int width, height;
        QStringList lines;
        std::function<QString(const QString& world)> message;
    } cases[] = {
        {"pixel width 0", 1024, 1024, {"0", "0", "0", "-0.0001", "10", "50"},
         [](const QString& w) { return offGlobe(w, "its line 1, the pixel width, is 0"); }},
        {"pixel height 0", 1024, 1024, {"0.0001", "0", "0", "0", "10", "50"},
         [](const QString& w) { return offGlobe(w, "its line 4, the pixel height, is 0"); }},
        {"positive line 4", 1024, 1024, {"0.0001", "0", "0", "0.0001", "10", "50"},
         [](const QString& w) {
             return offGlobe(w, "its line 4, the pixel height, is 0.0001; it must be negative, so that the north "
                                "edge (line 6) lies above the south edge");
         }},
        {"0.2 degree pixels from 80 N", 64, 1024, {"0.2", "0", "0", "-0.2", "10", "80"},
         [](const QString& w) {
             // The image is 64 wide and 1024 high, so only the height counts: 80 + 1024 × -0.2 =
             // -124.8, which is beyond -90.
             return offGlobe(w, "the south edge of the image's 1024 pixel rows lies at latitude -124.8, beyond -90");
         }},
        {"NaN", 1024, 1024, {"0.0001", "0", "0", "NaN", "10", "50"},
         [](const QString& w) {
             return "The world file '" + w + "' cannot be used: line 4 reads \"NaN\", which is not a number.";
         }},
        // A reference point past the pole keeps its own message.
        {"north past 90", 1024, 1024, {"0.0001", "0", "0", "-0.0001", "10", "90.5"},
         [](const QString&) { return kM9; }},
    };
    // Each opener is a pointer to a member handler; the pair entry also sets Check6 and, after
    // opening, calls Command11 as a pair would.
    const struct {
        const char* name;
        void (MainWindow::*open)();
        bool pair;
    } openers[] = {
        {"Open Image", &MainWindow::mnuFileOpen_Click, false},
        {"Large Image Slicer", &MainWindow::Command29_Click, false},
        {"Open Image for a pair", &MainWindow::mnuFileOpen_Click, true},
    };
    // n gives every case-and-opener pair its own image and world file names, so a world file from
    // an earlier round is never found.
    int n = 0;
    for (const auto& c : cases) {
        for (const auto& o : openers) {
            SCOPED_TRACE(std::string(c.name) + " through " + o.name);
            // SkipCheck6Click is held at 1 while Check6 changes and is put back to 0 afterwards,
            // so the pair box is set with the flag up.
            w->state().SkipCheck6Click = 1;
            w->Check6->setChecked(o.pair);
            w->state().SkipCheck6Click = 0;
            w->projname->setText("Survey");
            const QString image = MakeImage(path(QStringLiteral("box%1.jpg").arg(++n)), c.width, c.height);
            const QString world = path(QStringLiteral("box%1.jgw").arg(n));
            WriteWorld(world, c.lines);
            machine.prompt.expect(c.message(world));
            machine.dialogs.openAnswers.push_back(image);
            (w.get()->*o.open)();
            // In pair mode the refusal must come while the image is being added, so List1 stays
            // empty.
            if (o.pair)
                w->Command11_Click();
            EXPECT_TRUE(machine.prompt.allConsumed()) << machine.prompt.texts().join("|").toStdString();
            EXPECT_EQ(w->projname->text(), "Default");
            EXPECT_TRUE(w->Projectimage->text().isEmpty());
            EXPECT_EQ(w->List1->count(), 0);
            EXPECT_FALSE(transformArmed(*w));
        }
    }
}

// A FIFO, a device or a folder where the image should be is named for what
// it is, not as moved, and is never opened: a FIFO would wait for a writer.
TEST_F(IntakeTest, AnImageThatIsNotARegularFileIsNamedSoAndNeverRead)
{
    // The third way goes without a dialog: it sets Projectimage and ProjectLoadPending and lets
    // the open handler take the image over.
    const struct {
        const char* name;
        std::function<void(MainWindow&, test::FakeMachine&, const QString& file)> open;
    } ways[] = {
        {"Open Image",
         [](MainWindow& w, test::FakeMachine& m, const QString& file) {
             m.dialogs.openAnswers.push_back(file);
             w.mnuFileOpen_Click();
         }},
        {"Large Image Slicer",
         [](MainWindow& w, test::FakeMachine& m, const QString& file) {
             m.dialogs.openAnswers.push_back(file);
             w.Command29_Click();
         }},
        {"a project's image, handed over",
         [](MainWindow& w, test::FakeMachine&, const QString& file) {
             w.Projectimage->setText(file);
             w.state().ProjectLoadPending = 1;
             w.mnuFileOpen_Click();
         }},
    };
    int n = 0;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // Each with the world file a user would have beside it.
        const QString fifo = path(QStringLiteral("pipe%1.jpg").arg(++n));
        // FifoWatch makes the FIFO at the given path; made() must hold before going on, and
        // readerCame() is checked after all three kinds.
        test::FifoWatch watch(fifo);
        ASSERT_TRUE(watch.made());
        WriteWorld(path(QStringLiteral("pipe%1.jgw").arg(n)), WorldLines(10, 50));
        const QString device = path(QStringLiteral("zero%1.png").arg(n));
        // A symbolic link to /dev/zero gives a device an image name that the opener accepts.
        ASSERT_TRUE(QFile::link("/dev/zero", device));
        WriteWorld(path(QStringLiteral("zero%1.pgw").arg(n)), WorldLines(10, 50));
        const QString folder = path(QStringLiteral("folder%1.tif").arg(n));
        // The folder gets a .tif name, and a .tfw beside it, so only its being a folder can refuse
        // it.
        ASSERT_TRUE(QDir().mkdir(folder));
        WriteWorld(path(QStringLiteral("folder%1.tfw").arg(n)), WorldLines(10, 50));

        // Each pair gives the path and the wording notRegular expects for it.
        for (const auto& [file, kind] : {std::pair{fifo, "a named pipe (FIFO)"}, std::pair{device, "a device"},
                                         std::pair{folder, "a folder"}}) {
            SCOPED_TRACE(kind);
            w->projname->setText("Survey");
            machine.prompt.expect(notRegular(file, kind));
            way.open(*w, machine, file);
            EXPECT_TRUE(machine.prompt.allConsumed()) << machine.prompt.texts().join("|").toStdString();
            EXPECT_EQ(w->projname->text(), "Default");
            EXPECT_TRUE(w->Projectimage->text().isEmpty());
            EXPECT_FALSE(transformArmed(*w));
            // ProjectLoadPending must return to 0 even after a refusal, or a later open would skip
            // its dialog.
            EXPECT_EQ(w->state().ProjectLoadPending, 0.0f);
        }
        EXPECT_FALSE(watch.readerCame());
    }
    // The folder named .tif must be refused before any GeoTIFF tool is run on it.
    EXPECT_TRUE(machine.processes.calls.empty()); // not even listgeo for the .tif folder
}

TEST_F(IntakeTest, ACancelledOpenerChangesNothing)
{
    // Makes a subfolder holding one referenced 1024 by 1024 image, and returns its path.
    const auto folderOf = [](IntakeTest& t, const QString& name) {
        QDir(t.data.path()).mkpath(name);
        MakeImage(t.path(name + "/a.jpg"), 1024, 1024);
        WriteWorld(t.path(name + "/a.jgw"), WorldLines(10, 50));
        return t.path(name);
    };
    // Each project ends armed, which is asserted below, so that a cancel which disarmed Transform
    // or cleared a field would show in the snapshot.
    const struct {
        const char* project;
        std::function<void(IntakeTest&)> make;
    } projects[] = {
        {"an opened image", [](IntakeTest& t) { t.open(t.referenced("area.jpg", 1024, 1024, "jgw")); }},
        {"a tiles folder",
         [&](IntakeTest& t) {
             t.machine.dialogs.folderAnswers.push_back(folderOf(t, "tiles"));
             t.w->Command14_Click();
         }},
        {"a list of tiles folders",
         [&](IntakeTest& t) {
             t.w->Check2->setChecked(true);
             t.w->tilesdirr->setText(folderOf(t, "listed"));
             t.w->Command15_Click();
         }},
        {"a complete pair",
         [](IntakeTest& t) {
             t.w->state().SkipCheck6Click = 1;
             t.w->Check6->setChecked(true);
             t.w->state().SkipCheck6Click = 0;
             for (const char* name : {"high.png", "low.png"}) {
                 t.open(t.referenced(name, 1024, 1024, "pgw"));
                 t.w->Command11_Click();
             }
         }},
    };
    const struct {
        const char* opener;
        std::function<void(MainWindow&)> cancel;
    } openers[] = {
        {"Open Image", [](MainWindow& w) { w.mnuFileOpen_Click(); }},
        {"Large Image Slicer", [](MainWindow& w) { w.Command29_Click(); }},
        {"tiles folder picker", [](MainWindow& w) { w.Command14_Click(); }},
    };
    for (const auto& p : projects) {
        for (const auto& o : openers) {
            SCOPED_TRACE(std::string(o.opener) + " over " + p.project);
            // Closing first gives every project-and-opener pair the same starting point, whatever
            // the last round left.
            w->mnuFileClose_Click();
            p.make(*this);
            ASSERT_TRUE(transformArmed(*w));
            // Counts file and folder dialogs together, because the openers use one kind or the
            // other.
            const size_t dialogs = machine.dialogs.openRequests.size() + machine.dialogs.folderTitles.size();
            const std::string before = test::WindowSnapshot(*w);
            o.cancel(*w); // no answer queued: the dialog is cancelled
            // Exactly one dialog must have been asked, so the handler reached its dialog and
            // stopped there.
            EXPECT_EQ(machine.dialogs.openRequests.size() + machine.dialogs.folderTitles.size(), dialogs + 1);
            EXPECT_EQ(test::WindowSnapshot(*w), before);
        }
    }
    EXPECT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
}

// In pair mode an open alone never arms Transform; the pair arms it only after Command11 has taken
// both images.
TEST_F(IntakeTest, OpenImageInPairModeLeavesTransformAsItWas)
{
    w->state().SkipCheck6Click = 1;
    w->Check6->setChecked(true);
    w->state().SkipCheck6Click = 0;
    const QString high = referenced("high.png", 1024, 1024, "pgw");
    const QString low = referenced("low.png", 1024, 1024, "pgw");
    const QString other = referenced("other.png", 1024, 1024, "pgw");
    open(high);
    EXPECT_FALSE(transformArmed(*w)); // the pair is not complete
    w->Command11_Click();
    open(low);
    EXPECT_FALSE(transformArmed(*w));
    w->Command11_Click();
    ASSERT_TRUE(transformArmed(*w));
    // The complete pair stays armed; the image only becomes the project image.
    open(other);
    EXPECT_EQ(w->Projectimage->text(), other);
    EXPECT_EQ(items(w->List1), QStringList({high, low}));
    EXPECT_TRUE(transformArmed(*w));
    EXPECT_TRUE(machine.prompt.shown.empty());
}

TEST_F(IntakeTest, OddNamesOpenAndPreview)
{
    // With Check5 set, each open also shows the preview; with it clear, none is shown, as the
    // preview menu test checks.
    w->Check5->setChecked(true);
    // The names hold printf and Qt placeholders, brackets, a space, an ampersand and non-ASCII
    // letters.
    for (const QString name : {"b%d.png", "c%03d.jpg", "%1 %2.gif", "t[1].jpg", "with blank.png",
                               "a&b.tif", "été.jpg"}) {
        SCOPED_TRACE(name.toStdString());
        const QString file = path(name);
        // convert would read "%d" in the name as a frame number.
        MakeImage(MagickEscapeName(file), 200, 100);
        ASSERT_TRUE(QFileInfo::exists(file));
        const QString ext = QFileInfo(name).suffix();
        // The world extension is the extension's first and last letters plus "w", so "%1 %2.gif"
        // gets "%1 %2.gfw".
        WriteWorld(path(QFileInfo(name).completeBaseName() + "." + ext.left(1) + ext.right(1) + "w"),
                   WorldLines(10, 50));
        open(file);
        EXPECT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
        EXPECT_EQ(w->Projectimage->text(), file);
        EXPECT_EQ(w->imagename->text(), QFileInfo(name).completeBaseName());
        EXPECT_EQ(w->Label1->text(), "200");
        EXPECT_EQ(w->Label2->text(), "100");
        EXPECT_TRUE(transformArmed(*w));
        ASSERT_NE(w->imageViewer(), nullptr);
        const auto* pic = w->imageViewer()->findChild<QLabel*>("picDisplay");
        ASSERT_NE(pic, nullptr);
        EXPECT_FALSE(pic->pixmap().isNull());
        // A 200 by 100 image fits the viewer, so it is shown at its own size.
        EXPECT_EQ(pic->size(), QSize(200, 100));
        EXPECT_EQ(w->statusText(), "...");
    }
    w->imageViewer()->close();
}

TEST_F(IntakeTest, ALargeImageAfterAClassImageIsNotCutAsOne)
{
    // The first open sets SizeClass2048; the second must clear it and not keep it beside the
    // large-image values.
    open(referenced("big.jpg", 2048, 2048, "jgw"));
    EXPECT_EQ(w->state().SizeClass2048, 1.0f);
    open(referenced("wide.jpg", 3000, 2000, "jgw"));
    EXPECT_EQ(w->state().LargeImageFlag, 1);
    EXPECT_EQ(w->state().LargeImageMode, 1.0f);
    EXPECT_EQ(w->state().SizeClass2048, 0.0f);
    // All size classes must be 0 once the image is large; the sum checks two of them at once.
    EXPECT_EQ(w->state().SizeClass4096 + w->state().SizeClass1024, 0.0f);
}

TEST_F(IntakeTest, LargeImageSlicerKeepsLargeModeAndArmsTransformInPairMode)
{
    w->state().SkipCheck6Click = 1;
    w->Check6->setChecked(true);
    w->state().SkipCheck6Click = 0;
    const QString file = referenced("square.png", 1024, 1024, "pgw");
    machine.dialogs.openAnswers.push_back(file);
    w->Command29_Click();
    EXPECT_EQ(machine.dialogs.openRequests.back().title, "Open Large Image");
    // The filter ends with the same extension list that the unknown-kind message names.
    EXPECT_TRUE(machine.dialogs.openRequests.back().filter.endsWith("|*.bmp;*.gif;*.jpg;*.jpeg;*.png;*.tif;*.tiff;*.jp2;*.sid"));
    // The slicer sets large mode even for a 1024 by 1024 image, and in pair mode it arms Transform
    // by itself.
    EXPECT_EQ(w->state().LargeImageMode, 1.0f);
    EXPECT_TRUE(transformArmed(*w));

    // The ordinary opener in pair mode only makes it the project image and
    // leaves Transform as it was.
    open(file);
    EXPECT_EQ(w->Projectimage->text(), file);
    EXPECT_TRUE(transformArmed(*w));
}

TEST_F(IntakeTest, DecoderFormatsWithoutTheDecoderAskToDownloadIt)
{
    const QString file = path("photo.sid");
    // An empty .sid file is enough, because the missing decoder stops the open before the image is
    // read.
    QFile(file).open(QIODevice::WriteOnly);
    machine.prompt.expect(
        "MrSID Decoder is needed for this type of image, You need to download the decoder from "
        "Lizardtech Website and extract the file 'mrsidgeodecode_win.exe' to ZMR installation directory. "
        "Do you want to download the files now? If yes make sure your are connected to the internet?",
        PromptAnswer::Yes);
    open(file);
    ASSERT_EQ(machine.prompt.shown.size(), 1u);
    EXPECT_EQ(machine.prompt.shown[0].title, "Missing MrSID Decoder");
    EXPECT_EQ(machine.prompt.shown[0].buttons, PromptButtons::YesNo);
    // Answering Yes opens one download page through the shell.
    EXPECT_EQ(machine.shell.opened.size(), 1);
    // No reset: the image stays named, the status as it was.
    EXPECT_EQ(w->Projectimage->text(), file);
    EXPECT_EQ(w->imagename->text(), "photo");
    // The status stays at the loading text, because this path does not reset the project.
    EXPECT_EQ(w->statusText(), "Please Wait, Loading image...");
    EXPECT_FALSE(transformArmed(*w));

    // A desktop without a browser: the page that could not be opened is named.
    machine.shell.nothingOpens = true;
    machine.prompt.expectAny(PromptAnswer::Yes);
    machine.prompt.expectAny();
    open(file);
    ASSERT_EQ(machine.prompt.shown.size(), 3u);
    EXPECT_EQ(machine.prompt.shown[2].text, NoBrowserMessage(machine.shell.opened.back()));
}

// Replaces the fake process handler with a real runner made on each call, so listgeo actually
// writes the world file; argv and the working folder are still recorded.
void useRealProcesses(test::FakeMachine& machine)
{
    machine.processes.handler = [](const QStringList& argv, const QString& dir) {
        QtProcessRunner real;
        return real.run(argv, dir);
    };
}

TEST_F(IntakeTest, GeoTiffWithoutItsWorldFileGetsOneFromListgeo)
{
    useRealProcesses(machine);
    const QString file = MakeGeoTiff(path("geo.tif"), 1024, 1024, 10, 50, 0.0001);
    open(file);
    EXPECT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
    ASSERT_EQ(machine.processes.calls.size(), 1u);
    // The call's arguments after the program are "-tfw" and the bare file name, run in the image's
    // folder, so the .tfw appears beside the image.
    EXPECT_EQ(machine.processes.calls[0].argv.mid(1), QStringList({"-tfw", "geo.tif"}));
    EXPECT_EQ(machine.processes.calls[0].workingDir, data.path());
    EXPECT_TRUE(QFile::exists(path("geo.tfw")));
    EXPECT_EQ(w->state().SizeClass1024, 1.0f);
    EXPECT_TRUE(transformArmed(*w));
}

// FolderTest adds a builder for folders of images, used by the folder check getdirinfo and the
// tiles-folder handlers.
class FolderTest : public IntakeTest {
protected:
    // A folder of images named and sized as given, each with a world file
    // unless its name is in `bare`.
    QString folder(const QString& name, const QList<std::tuple<QString, int, int>>& images,
                   const QStringList& bare = {})
    {
        QDir(data.path()).mkpath(name);
        const QString dir = path(name);
        for (const auto& [file, width, height] : images) {
            MakeImage(dir + "/" + file, width, height);
            if (bare.contains(file))
                continue;
            const QString ext = QFileInfo(file).suffix();
            // The letter case of the world extension follows the image's: "B.JPG" gets "B.JGW" and
            // "a.jpg" gets "a.jgw".
            QString wext = ext.left(1) + ext.right(1) + (ext.at(0).isUpper() ? "W" : "w");
            WriteWorld(dir + "/" + QFileInfo(file).completeBaseName() + "." + wext, WorldLines(10, 50));
        }
        return dir;
    }
};

// getdirinfo returns 1.0 when the folder is accepted and 0.0 when it is refused; the size class
// comes from the last image walked.
TEST_F(FolderTest, AFolderIsClassifiedByItsLastImage)
{
    const QString all = folder("all", {{"a.jpg", 1024, 1024}, {"B.JPG", 1024, 1024}});
    EXPECT_EQ(w->getdirinfo(all), 1.0f);
    EXPECT_EQ(w->state().SizeClass1024, 1.0f);
    EXPECT_EQ(w->file1Files(), QStringList({"a.jpg", "B.JPG"}));
    // A folder sets no image name; kmlpath becomes the folder itself.
    EXPECT_TRUE(w->imagename->text().isEmpty());
    EXPECT_EQ(w->kmlpath->text(), all);
    EXPECT_TRUE(machine.prompt.shown.empty());

    // The last image, at 1500 by 64, is not a class size, so the folder becomes large and
    // SizeClass1024 is cleared, even though the first image was 1024.
    const QString wide = folder("wide", {{"a.png", 1024, 1024}, {"b.png", 1500, 64}});
    EXPECT_EQ(w->getdirinfo(wide), 1.0f);
    EXPECT_EQ(w->state().LargeImageFlag, 1);
    EXPECT_EQ(w->state().SizeClass1024, 0.0f);
}

TEST_F(FolderTest, MissingWorldFilesAreCountedAndAsked)
{
    // b.jpg gets no world file, so one of three images is counted in the question.
    const QString some = folder("some", {{"a.jpg", 1024, 64}, {"b.jpg", 1024, 64}, {"c.jpg", 1024, 64}},
                                {"b.jpg"});
    const QString question = "This folder '" + some
        + "' contains 1 image(s) with no reference 'world file', ZMR will not process these files. "
          "Do you want to continue?";
    machine.prompt.expect(question, PromptAnswer::No);
    // Answering No refuses the folder, and answering Yes accepts it with the same image still
    // missing its world file.
    EXPECT_EQ(w->getdirinfo(some), 0.0f);
    EXPECT_EQ(machine.prompt.shown.back().title, "Missing Reference 'world files'");
    machine.prompt.expect(question, PromptAnswer::Yes);
    EXPECT_EQ(w->getdirinfo(some), 1.0f);

    // When no image has a world file, an information message is shown with no question, and the
    // folder is refused.
    const QString none = folder("none", {{"a.jpg", 1024, 64}}, {"a.jpg"});
    machine.prompt.expect("This folder '" + none
                          + "' does not contain any reference 'world file', ZMR will not proceced unless "
                            "all images have their associated reference 'world file'");
    EXPECT_EQ(w->getdirinfo(none), 0.0f);
    EXPECT_TRUE(machine.prompt.allConsumed());
}

TEST_F(FolderTest, SmallUnreadableAndEmptyFoldersAreRefused)
{
    // Both images are 800 wide. Images 1024 wide and only 64 high pass in the tests above, so here
    // the width refuses the folder.
    const QString small = folder("small", {{"a.jpg", 800, 2000}, {"b.jpg", 800, 900}});
    machine.prompt.expect("There are images in the selected folder smaller then the minimum acceptable "
                          "image size (1024x1024 pixels), please remove them from the folder.");
    EXPECT_EQ(w->getdirinfo(small), 0.0f);

    const QString broken = folder("broken", {{"a.jpg", 1024, 64}});
    // The listed image is overwritten with text, so the walk finds it but cannot load it.
    QFile f(broken + "/a.jpg");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("not an image");
    f.close();
    machine.prompt.expect("Image (" + broken + "/a.jpg) can not be loaded!");
    EXPECT_EQ(w->getdirinfo(broken), 0.0f);

    QDir(data.path()).mkpath("empty");
    // A folder whose only file is a .bmp is treated as empty: it returns 0 and shows no prompt.
    MakeImage(path("empty") + "/not-listed.bmp", 1024, 1024);
    EXPECT_EQ(w->getdirinfo(path("empty")), 0.0f);
    EXPECT_TRUE(machine.prompt.allConsumed());
}

// The folder check tests each image's box as the opener does, by the image's
// own height, and names a listed link to a FIFO or a device for what it is.
TEST_F(FolderTest, AnImageOffTheGlobeOrNotARegularFileRefusesTheFolder)
{
    const QString polar = folder("polar", {{"a.jpg", 1024, 1024}, {"b.jpg", 1024, 1024}});
    // The south edge is -89.95 + 1024 × -0.0001 = -90.0524, which passes the pole only once the
    // image's height is counted.
    WriteWorld(polar + "/b.jgw", {"0.0001", "0", "0", "-0.0001", "10", "-89.95"});
    machine.prompt.expect(offGlobe(polar + "/b.jgw", "the south edge of the image's 1024 pixel rows lies at "
                                                     "latitude -90.0524, beyond -90"));
    machine.dialogs.folderAnswers.push_back(polar);
    w->Command14_Click();
    EXPECT_TRUE(machine.prompt.allConsumed()) << machine.prompt.texts().join("|").toStdString();
    // After the refusal, the tiles folder field stays empty and Transform stays off.
    EXPECT_TRUE(w->tilesdirr->text().isEmpty());
    EXPECT_FALSE(transformArmed(*w));

    // A FIFO itself is not listed; a link to one is.
    const QString piped = folder("piped", {{"a.jpg", 1024, 1024}});
    // The FIFO itself has no image extension, so it is not listed; the b.jpg link to it is.
    test::FifoWatch watch(piped + "/pipe");
    ASSERT_TRUE(watch.made());
    ASSERT_TRUE(QFile::link(piped + "/pipe", piped + "/b.jpg"));
    WriteWorld(piped + "/b.jgw", WorldLines(10, 50));
    ASSERT_TRUE(QFile::link("/dev/zero", piped + "/c.png"));
    WriteWorld(piped + "/c.pgw", WorldLines(10, 50));
    machine.prompt.expect(notRegular(piped + "/b.jpg", "a named pipe (FIFO)"));
    EXPECT_EQ(w->getdirinfo(piped), 0.0f);
    // With the link removed, the next walk reaches the device link, so each kind gets its own
    // message.
    QFile::remove(piped + "/b.jpg");
    machine.prompt.expect(notRegular(piped + "/c.png", "a device"));
    EXPECT_EQ(w->getdirinfo(piped), 0.0f);
    EXPECT_TRUE(machine.prompt.allConsumed()) << machine.prompt.texts().join("|").toStdString();
    EXPECT_FALSE(watch.readerCame());
}

TEST_F(FolderTest, GeoTiffsGetWorldFilesAndAreTestedInTheSameWalk)
{
    useRealProcesses(machine);
    QDir(data.path()).mkpath("geo");
    MakeGeoTiff(path("geo") + "/a.tif", 1024, 64, 10, 50, 0.0001);
    // b's world file puts it at metre-scale coordinates, so the world file made during the walk
    // must itself be checked in that walk.
    MakeGeoTiff(path("geo") + "/b.tif", 1024, 64, 500000, 4600000, 1);
    // b's new world file is out of range: the same walk must find it.
    machine.prompt.expect(
        "There are images in the selected folder not using 'WGS84 Datum Projection'. Google Earth "
        "requires a raster in TIFF, JPEG, or PNG format with a WGS84 Lat/Lon Coordinate Reference System "
        "(WGS84 Geographic). If you are using some projection other than Lat/Lon Google Earth will not be "
        "able to display your image correctly!");
    EXPECT_EQ(w->getdirinfo(path("geo")), 0.0f);
    // a.tif still gets its world file even though the folder is refused.
    EXPECT_TRUE(QFile::exists(path("geo") + "/a.tfw"));
    EXPECT_TRUE(machine.prompt.allConsumed());
}

TEST_F(FolderTest, ChoosingATilesFolder)
{
    // Cancelled: the status is not left waiting.
    w->Command14_Click();
    // A cancelled folder dialog sets the status to "Status..." and leaves Transform off.
    EXPECT_EQ(w->statusText(), "Status...");
    EXPECT_FALSE(transformArmed(*w));

    const QString good = folder("good", {{"a.jpg", 2048, 2048}});
    machine.dialogs.folderAnswers.push_back(good);
    // A stale project image must be cleared once a tiles folder is chosen.
    w->Projectimage->setText("/old/image.jpg");
    w->Command14_Click();
    EXPECT_EQ(machine.dialogs.folderTitles.back(), "Choose Image Folder");
    EXPECT_EQ(w->tilesdirr->text(), good);
    // Level4096Path takes the folder even though its image is 2048.
    EXPECT_EQ(w->state().Level4096Path, good);
    EXPECT_TRUE(w->Projectimage->text().isEmpty());
    EXPECT_EQ(w->state().SizeClass2048, 1.0f);
    EXPECT_TRUE(transformArmed(*w));
    EXPECT_EQ(w->statusText(), "Status ...");

    // An empty folder closes the project without a word.
    QDir(data.path()).mkpath("void");
    // An empty folder leads to no prompt, but it does reset the project name and clear the tiles
    // field.
    machine.dialogs.folderAnswers.push_back(path("void"));
    w->projname->setText("Survey");
    w->Command14_Click();
    EXPECT_TRUE(w->tilesdirr->text().isEmpty());
    EXPECT_EQ(w->projname->text(), "Default");
    EXPECT_FALSE(transformArmed(*w));

    // A project load hands the folder over without a dialog.
    w->tilesdirr->setText(good);
    w->state().ProjectLoadPending = 1;
    const size_t asked = machine.dialogs.folderTitles.size();
    w->Command14_Click();
    EXPECT_EQ(size_t(machine.dialogs.folderTitles.size()), asked);
    EXPECT_EQ(w->state().ProjectLoadPending, 0.0f);
    EXPECT_TRUE(transformArmed(*w));
    EXPECT_TRUE(machine.prompt.shown.empty());
}

TEST_F(FolderTest, FolderListButtons)
{
    // The parent holds only subfolders; "two" has a 600 by 600 image and is refused with the size
    // message.
    const QString parent = folder("parent", {});
    folder("parent/one", {{"a.jpg", 1024, 1024}});
    folder("parent/two", {{"a.jpg", 600, 600}});
    folder("parent/three", {{"a.jpg", 1024, 1024}});
    w->Check2->setChecked(true);
    w->tilesdirr->setText(parent);
    machine.prompt.expect("There are images in the selected folder smaller then the minimum acceptable "
                          "image size (1024x1024 pixels), please remove them from the folder.");
    w->Command28_Click();
    // The subfolders are examined as one, three, two, so "two" is last and stays in tilesdirr,
    // while the list keeps only the accepted ones.
    EXPECT_EQ(items(w->List2), QStringList({parent + "/one", parent + "/three"}));
    EXPECT_EQ(w->tilesdirr->text(), parent + "/two"); // the last one examined
    EXPECT_TRUE(transformArmed(*w));

    w->tilesdirr->setText(parent + "/one");
    machine.prompt.expect("This folder already exists in the list");
    // Adding a folder already in List2 shows a message and leaves the count at 2.
    w->Command15_Click();
    EXPECT_EQ(w->List2->count(), 2);

    w->List2->setCurrentRow(0);
    // Command16 removes the current row, and Command17 empties the list, which disarms Transform.
    w->Command16_Click();
    EXPECT_EQ(items(w->List2), QStringList({parent + "/three"}));
    w->Command17_Click();
    EXPECT_EQ(w->List2->count(), 0);
    EXPECT_FALSE(transformArmed(*w));
    EXPECT_TRUE(machine.prompt.allConsumed());
}

TEST_F(IntakeTest, ProjectLoadHandsTheImageOverWithoutADialog)
{
    // A 1024 by 64 GIF with a .gfw is accepted by the project-load path without a dialog.
    const QString file = referenced("saved.gif", 1024, 64, "gfw");
    w->Projectimage->setText(file);
    w->state().ProjectLoadPending = 1;
    w->mnuFileOpen_Click();
    EXPECT_TRUE(machine.dialogs.openRequests.empty());
    EXPECT_EQ(w->state().ProjectLoadPending, 0.0f);
    EXPECT_EQ(w->imagename->text(), "saved");
    EXPECT_TRUE(transformArmed(*w));

    // The recorded image's world file has gone: refused, project reset.
    QFile::remove(path("saved.gfw"));
    w->Projectimage->setText(file);
    w->state().ProjectLoadPending = 1;
    machine.prompt.expect(m8("saved", "gfw", data.path()));
    w->mnuFileOpen_Click();
    EXPECT_TRUE(w->Projectimage->text().isEmpty());
    EXPECT_TRUE(machine.prompt.allConsumed());
}

TEST_F(IntakeTest, ImagePreviewMenuNeedsOnlyAProjectImage)
{
    // With no project image, the menu opens no viewer.
    w->mnuViewmenfittscreen_Click();
    EXPECT_EQ(w->imageViewer(), nullptr);
    open(referenced("flat.png", 2000, 1000, "pgw"));
    EXPECT_EQ(w->imageViewer(), nullptr); // Check5 is clear
    w->mnuViewmenfittscreen_Click();
    ASSERT_NE(w->imageViewer(), nullptr);
    // The expected sizes fit the image inside 576 wide by 510 high, keeping its shape: 2000 by
    // 1000 × 0.288 gives 576 by 288.
    EXPECT_EQ(w->imageViewer()->findChild<QLabel*>("picDisplay")->size(), QSize(576, 288));
    w->imageViewer()->close();
}

// A JPEG 2000 project image is refused by the preview, which then shows
// its window empty.
TEST_F(IntakeTest, ImagePreviewRefusesJpeg2000)
{
    // The labels are set by hand because the preview reads its size from them, and no open has
    // run.
    MakeImage(path("scan.jp2"), 900, 700);
    w->Projectimage->setText(path("scan.jp2"));
    w->Label1->setText("900");
    w->Label2->setText("700");
    machine.prompt.expect("This type of image cannot be previewd");
    w->mnuViewmenfittscreen_Click();
    EXPECT_TRUE(machine.prompt.allConsumed());
    ASSERT_NE(w->imageViewer(), nullptr);
    EXPECT_TRUE(w->imageViewer()->isVisible());
    EXPECT_TRUE(w->imageViewer()->findChild<QLabel*>("picDisplay")->pixmap().isNull());
    w->imageViewer()->close();
}

TEST_F(IntakeTest, PreviewShowsTheImageReducedToTheViewer)
{
    w->Check5->setChecked(true);
    open(referenced("tall.png", 600, 800, "pgw"));
    QWidget* viewer = w->imageViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->windowTitle(), "Image Viewer");
    auto* pic = viewer->findChild<QLabel*>("picDisplay");
    ASSERT_NE(pic, nullptr);
    // 600 by 800 scaled by 510/800 gives 382.5 by 510, and the width is shown as 382.
    EXPECT_EQ(pic->size(), QSize(382, 510));
    EXPECT_EQ(w->statusText(), "...");
    viewer->close();
}

// The preview's client area is the picture: the image's corners are the
// window's corners, and no strip of the window shows beside or below it. A
// second preview reuses the window, so the table also shrinks and grows it.
TEST_F(IntakeTest, PreviewWindowIsThePicture)
{
    // Each case gives an image size, the expected shown size, and the colours expected at the two
    // corners.
    const struct {
        int w, h;
        QSize shown;
        QColor topLeft, bottomRight;
    } cases[] = {
        {2000, 1000, {576, 288}, Qt::red, Qt::blue}, // wide, reduced
        {1, 1, {1, 1}, Qt::blue, Qt::blue},          // the one pixel is drawn blue last
        {7, 5, {7, 5}, Qt::red, Qt::blue},
        {1000, 2000, {255, 510}, Qt::red, Qt::blue}, // tall, reduced
    };
    // A tolerance of 48 per channel allows for colours blended when the image is reduced.
    const auto near = [](QColor got, QColor want) {
        return std::abs(got.red() - want.red()) < 48 && std::abs(got.green() - want.green()) < 48
            && std::abs(got.blue() - want.blue()) < 48;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        // Green, with a red square in the top-left corner and a blue one in
        // the bottom-right corner, each a twentieth of the shorter side.
        const int k = std::max(1, std::min(c.w, c.h) / 20);
        const QString file = path(QStringLiteral("corners%1x%2.png").arg(c.w).arg(c.h));
        // The canvas is filled lime, the top-left square is drawn red and the bottom-right square
        // blue, in that order, so a shared pixel ends up blue.
        const MagickResult made = MagickConvert(
            {"-size", QStringLiteral("%1x%2").arg(c.w).arg(c.h), "xc:lime", "-fill", "red", "-draw",
             QStringLiteral("rectangle 0,0 %1,%1").arg(k - 1), "-fill", "blue", "-draw",
             QStringLiteral("rectangle %1,%2 %3,%4").arg(c.w - k).arg(c.h - k).arg(c.w - 1).arg(c.h - 1),
             file});
        ASSERT_TRUE(made.ok) << made.reason.toStdString();
        w->Projectimage->setText(file);
        w->Label1->setText(QString::number(c.w));
        w->Label2->setText(QString::number(c.h));
        w->mnuViewmenfittscreen_Click();
        EXPECT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();

        QWidget* viewer = w->imageViewer();
        ASSERT_NE(viewer, nullptr);
        ASSERT_TRUE(viewer->isVisible());
        const auto* pic = viewer->findChild<QLabel*>("picDisplay");
        ASSERT_NE(pic, nullptr);
        EXPECT_EQ(pic->pixmap().size(), c.shown);
        // The label must sit at the origin and be exactly the size of the viewer, leaving no
        // margin in the window.
        EXPECT_EQ(pic->geometry(), QRect(QPoint(0, 0), c.shown));
        EXPECT_EQ(viewer->size(), c.shown);

        // The grab is converted to RGB32 so that it compares equal to the pixmap's own conversion
        // pixel by pixel.
        const QImage shot = viewer->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shot.size(), c.shown);
        EXPECT_TRUE(near(shot.pixelColor(0, 0), c.topLeft)) << shot.pixelColor(0, 0).name().toStdString();
        const QColor last = shot.pixelColor(c.shown.width() - 1, c.shown.height() - 1);
        EXPECT_TRUE(near(last, c.bottomRight)) << last.name().toStdString();
        // Every pixel of the window is the picture's.
        EXPECT_EQ(shot, pic->pixmap().toImage().convertToFormat(QImage::Format_RGB32));
    }
    // The viewer is reused across cases, so only the last one is closed here.
    w->imageViewer()->close();
}

} // namespace
} // namespace zr
