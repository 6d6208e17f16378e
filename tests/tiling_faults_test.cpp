// The faults the cutters mend: a transparent colour that survives every level,
// and failed steps that are counted and named while the rest is still cut.
#include "tiling_fixture.h"

#include "support/HugeImages.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>

namespace zr {
namespace {

using namespace zr::test;

std::string Lines(const QStringList& l)
{
    return l.join('\n').toStdString();
}

class Transparency : public ::testing::TestWithParam<CutEngine> {};

// A PNG with magenta fields: with Check4 the images become PNG, and the share
// that is see-through is the source's at level 1 and at the deepest level
// (crops between the steps keep the exact colour).
TEST_P(Transparency, SurvivesEveryLevel)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tiles = dir.path();
    const QString source = tiles + "/Lake.png";
    ASSERT_TRUE(MagickConvert({"-size", "1024x1024", "gradient:navy-yellow", "-fill", "rgb(255,0,255)", "-draw",
                               "rectangle 100,150 611,420", "-draw", "circle 760,760 760,900", MagickEscapeName(source)})
                    .ok);
    Magick::Image src = ReadImage(source);
    src.transparent(Magick::Color("rgb(255,0,255)"));
    const double share = TransparentShare(src);
    ASSERT_GT(share, 0.1);

    SplitRequest request = FolderSpec(tiles, ListSplitSources(tiles), {false, false, true}, "JPG", GetParam());
    request.options.transparent = true;
    const SplitResult r = Split1024(request);
    ASSERT_TRUE(r.ok()) << r.firstFailure()->text().toStdString();
    EXPECT_EQ(r.pyramidFormat.toStdString(), "PNG");
    EXPECT_EQ(r.combo2Text.toStdString(), "PNG");
    EXPECT_EQ(FileBytes(tiles + "/Tgroup1.txt"), QByteArray("PNG\r\n"));

    const QString folder = tiles + "/Tgroup1/Sgroup1/";
    const Magick::Image level1 = ReadImage(folder + "Lake.PNG");
    EXPECT_EQ(level1.magick(), "PNG");
    EXPECT_NEAR(TransparentShare(level1), share, 0.01);
    double deepest = 0;
    for (const ExpectedImage& im : ExpectedPyramid(SizeClass::Class1024, "Lake", "PNG")) {
        if (im.edge == 256)
            deepest += TransparentShare(ReadImage(QDir(tiles).filePath(im.path))) / 16;
    }
    EXPECT_NEAR(deepest, share, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Engines, Transparency, ::testing::Values(CutEngine::InMemory, CutEngine::ArgumentLists),
                         [](const auto& info) { return EngineName(info.param).toStdString(); });

class FailedSteps : public ::testing::TestWithParam<CutEngine> {};

// A truncated source in a folder of three: ImageMagick reads it with grey
// where the data ends and only warns; both steps that read it fail and are
// named (the crop step by the source, not by the program's own crops), no
// part of it is cut (nor kept), the two others are cut whole, the markers
// that would say the pyramid is whole are not written, and nothing
// temporary is left.
TEST_P(FailedSteps, TruncatedSourceLeavesTheOthersCut)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tiles = dir.path();
    for (const char* name : {"A.jpg", "B.jpg", "C.jpg"})
        MakePhoto(tiles + "/" + name, 1024);
    QFile b(tiles + "/B.jpg");
    ASSERT_TRUE(b.open(QIODevice::ReadWrite));
    const QByteArray head = b.read(b.size() / 2);
    ASSERT_TRUE(b.resize(0));
    b.seek(0);
    b.write(head);
    b.close();

    const SplitResult r = Split1024(FolderSpec(tiles, ListSplitSources(tiles), {false, false, true}, "JPG", GetParam()));
    EXPECT_FALSE(r.ok());
    ASSERT_EQ(r.failureCount(), 2); // the crop and the whole-image step both read it
    EXPECT_EQ(r.failures[0].step.toStdString(), "CropStep");
    EXPECT_EQ(r.failures[0].source, tiles + "/B.jpg");
    EXPECT_EQ(r.failures[0].target, tiles + "/B.jpg");
    EXPECT_FALSE(r.failures[0].reason.isEmpty());
    EXPECT_EQ(r.failures[0].severity, 325); // damaged data
    EXPECT_TRUE(r.failures[0].text().startsWith(r.failures[0].target + ": "));
    EXPECT_EQ(r.failures[1].step.toStdString(), "OverviewStep");
    EXPECT_EQ(r.failures[1].target, tiles + "/Tgroup1/Sgroup1/B.JPG");
    EXPECT_EQ(Lines(r.statusTexts),
              "Transforming image 1 of 3 ... \nTransforming image 2 of 3 ... \nTransforming image 3 of 3 ... ");
    EXPECT_EQ(int(r.nextWriter), int(KmlWriterChoice::Make1024));

    QStringList expected = ExpectedNames(SizeClass::Class1024, "A", "JPG") + ExpectedNames(SizeClass::Class1024, "C", "JPG");
    // Not even the whole-image step keeps what it read.
    expected << "A.jpg" << "B.jpg" << "C.jpg";
    expected.sort();
    EXPECT_EQ(Lines(Names(FilesUnder(tiles))), Lines(expected));
}

// A damaged source is named by its cause alone: no failure ends with the
// place in a program where it was noticed (" @ warning/GridCut.cpp/...").
TEST_P(FailedSteps, DamagedSourcesAreNamedWithoutAProgramPosition)
{
    static const QRegularExpression position(QStringLiteral("@ *(warning|error|fatal|undefined)/"));
    for (const char* ext : {"jpg", "png"}) {
        SCOPED_TRACE(ext);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString tiles = dir.path();
        for (const char* name : {"A", "B"})
            MakePhoto(tiles + "/" + name + "." + ext, 1024);
        QFile b(tiles + "/B." + ext);
        ASSERT_TRUE(b.open(QIODevice::ReadWrite));
        ASSERT_TRUE(b.resize(b.size() / 2));
        b.close();

        const SplitResult r =
            Split1024(FolderSpec(tiles, ListSplitSources(tiles), {false, false, true}, "PNG", GetParam()));
        ASSERT_FALSE(r.ok());
        for (const auto& failure : r.failures) {
            EXPECT_FALSE(failure.reason.isEmpty());
            EXPECT_FALSE(failure.text().contains(position)) << failure.text().toStdString();
        }
    }
}

// A source whose header claims 60000 x 60000 pixels in a few kilobytes: both
// steps that would read it fail at once, naming the claim, and nothing of
// it is written.
TEST_P(FailedSteps, AClaimTheFileCannotHoldFailsAtOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tiles = dir.path();
    MakePhoto(tiles + "/A.jpg", 1024);
    MakeHugeJpeg(tiles + "/B.jpg", 60000);

    const SplitResult r = Split1024(FolderSpec(tiles, ListSplitSources(tiles), {false, false, true}, "JPG", GetParam()));
    ASSERT_EQ(r.failureCount(), 2);
    EXPECT_EQ(r.failures[0].step.toStdString(), "CropStep");
    EXPECT_EQ(r.failures[1].step.toStdString(), "OverviewStep");
    // Refused from the header, before a row of it is decoded.
    for (const StepFailure& f : r.failures) {
        EXPECT_EQ(f.source, tiles + "/B.jpg");
        EXPECT_TRUE(f.reason.endsWith("too few for the 60000 x 60000 pixels its header claims")) << f.reason.toStdString();
    }
    QStringList expected = ExpectedNames(SizeClass::Class1024, "A", "JPG");
    expected << "A.jpg" << "B.jpg";
    expected.sort();
    EXPECT_EQ(Lines(Names(FilesUnder(tiles))), Lines(expected));
}

INSTANTIATE_TEST_SUITE_P(Engines, FailedSteps, ::testing::Values(CutEngine::InMemory, CutEngine::ArgumentLists),
                         [](const auto& info) { return EngineName(info.param).toStdString(); });

// A file where a folder of the pyramid belongs: the first folder that cannot
// be made stops the run before anything is cut, with that folder and the
// system's reason as its one failure, and hands over to no writer.
TEST(FolderFaults, AFolderThatCannotBeMadeStopsTheCutBeforeItBegins)
{
    const struct {
        const char* blocked; // a file stands here
        const char* folder;  // the folder named by the failure
        SizeClass cls;
    } cases[] = {
        {"Tgroup1/Sgroup2", "Tgroup1/Sgroup2", SizeClass::Class2048},
        {"Tgroup1", "Tgroup1", SizeClass::Class1024},
        {"Tgroup2", "Tgroup2", SizeClass::Class4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blocked);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString tiles = dir.path();
        const QString source = tiles + "/T.jpg";
        ASSERT_TRUE(MagickConvert({"-size", "64x64", "xc:teal", source}).ok); // never read
        ASSERT_TRUE(QDir().mkpath(QFileInfo(tiles + "/" + c.blocked).path()));
        QFile blocker(tiles + "/" + c.blocked);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const auto before = FilesUnder(tiles);

        std::vector<QString> texts;
        SplitCallbacks callbacks;
        callbacks.status = [&](const QString& t) { texts.push_back(t); };
        const SplitRequest request = FolderSpec(tiles, ListSplitSources(tiles), {c.cls == SizeClass::Class4096,
                                                c.cls == SizeClass::Class2048, c.cls == SizeClass::Class1024});
        const SplitResult r = c.cls == SizeClass::Class1024 ? Split1024(request, callbacks)
            : c.cls == SizeClass::Class2048                 ? Split2048(request, callbacks)
                                                            : Split4096(request, callbacks);
        EXPECT_TRUE(r.stoppedBeforeCut);
        ASSERT_EQ(r.failureCount(), 1);
        EXPECT_EQ(r.failures[0].step.toStdString(), "folder");
        EXPECT_EQ(r.failures[0].target, tiles + "/" + c.folder);
        const QString exists = QString::fromLocal8Bit(std::strerror(EEXIST));
        EXPECT_EQ(r.failures[0].reason, exists);
        EXPECT_EQ(int(r.nextWriter), int(KmlWriterChoice::None));
        EXPECT_TRUE(texts.empty()); // no source was begun
        EXPECT_EQ(StoppedBeforeCutMessage(r.failures[0]),
                  "The folder " + tiles + "/" + c.folder
                      + " could not be made: " + exists + ". Nothing was cut and no KML file was written.");
        // Only what was made before the blocked folder is new: no image, no crop.
        for (const auto& [name, size] : FilesUnder(tiles)) {
            if (!before.count(name))
                EXPECT_TRUE(name.endsWith(".txt")) << name.toStdString();
        }
    }
}


// A folder where the format marker belongs: the marker fails with the
// system's reason, nothing is cut, and no temporary copy of it is left.
TEST(FolderFaults, AMarkerThatCannotBeWrittenStopsTheCutToo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tiles = dir.path();
    ASSERT_TRUE(MagickConvert({"-size", "64x64", "xc:teal", tiles + "/T.jpg"}).ok);
    ASSERT_TRUE(QDir().mkdir(tiles + "/Tgroup1.txt"));

    const SplitResult r = Split1024(FolderSpec(tiles, ListSplitSources(tiles), {false, false, true}));
    EXPECT_TRUE(r.stoppedBeforeCut);
    ASSERT_EQ(r.failureCount(), 1);
    EXPECT_EQ(r.failures[0].step.toStdString(), "marker");
    EXPECT_EQ(r.failures[0].reason, QString::fromLocal8Bit(std::strerror(EISDIR)));
    EXPECT_EQ(StoppedBeforeCutMessage(r.failures[0]),
              "The file " + tiles + "/Tgroup1.txt could not be written: " + r.failures[0].reason
                  + ". Nothing was cut and no KML file was written.");
    EXPECT_EQ(Lines(Names(FilesUnder(tiles))), "T.jpg");
}

// A source of the wrong size is refused by its crop step; its whole-image
// step still runs, as the steps of the others do.
TEST(FailedStepsSize, WrongSizeSourceIsNamed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(MagickConvert({"-size", "1024x768", "xc:teal", MagickEscapeName(dir.filePath("W.png"))}).ok);
    QStringList sets[2];
    int i = 0;
    for (CutEngine engine : {CutEngine::InMemory, CutEngine::ArgumentLists}) {
        SCOPED_TRACE(EngineName(engine).toStdString());
        const QString base = dir.filePath(EngineName(engine));
        ASSERT_TRUE(QDir().mkdir(base));
        const SplitResult r = Split1024(FolderSpec(base, {SourceOfListItem(dir.path(), "W.png")}, {false, false, true}, "PNG", engine));
        ASSERT_EQ(r.failureCount(), 1);
        EXPECT_EQ(r.failures[0].step.toStdString(), "CropStep");
        EXPECT_EQ(r.failures[0].reason.toStdString(), "the image is not 1024 x 1024 pixels");
        sets[i++] = Names(FilesUnder(base));
    }
    EXPECT_EQ(Lines(sets[0]), Lines(sets[1]));
    EXPECT_TRUE(sets[0].contains("Tgroup1/Sgroup1/W.PNG"));
}

} // namespace
} // namespace zr
