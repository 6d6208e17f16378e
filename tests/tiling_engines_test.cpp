// The in-memory cutter against the argument-list steps: the same files, of
// the same format and size, with the same pixels.
#include "tiling_fixture.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

namespace zr {
namespace {

using namespace zr::test;

struct EngineCase {
    SizeClass cls;
    const char* format;
    bool transparent;
    double tolerance; // JPEG may round a little differently; lossless formats must agree exactly
};

void PrintTo(const EngineCase& c, std::ostream* os)
{
    *os << ClassEdge(c.cls) << ' ' << c.format << (c.transparent ? " transparent" : "");
}

std::string EngineCaseName(const ::testing::TestParamInfo<EngineCase>& info)
{
    const EngineCase& c = info.param;
    return std::to_string(ClassEdge(c.cls)) + "_" + c.format + (c.transparent ? "_Check4" : "");
}

class Engines : public ::testing::TestWithParam<EngineCase> {};

// The two pyramids hold the same files; every image has the same format, size,
// quality setting and pixels (within tolerance, per channel, 0..1).
void ExpectSamePyramids(SizeClass cls, const QString& name, const QString& refBase, const QString& fastBase,
                        const OutputOptions& options, double tolerance)
{
    EXPECT_EQ(Names(FilesUnder(refBase)).join('\n').toStdString(), Names(FilesUnder(fastBase)).join('\n').toStdString());
    double worst = 0;
    for (const PlannedImage& im : PlanPyramid(cls, refBase, name, options)) {
        const QString rel = QDir(refBase).relativeFilePath(im.path);
        SCOPED_TRACE(rel.toStdString());
        const Magick::Image a = ReadImage(im.path);
        const Magick::Image b = ReadImage(QDir(fastBase).filePath(rel));
        EXPECT_EQ(a.magick(), b.magick());
        EXPECT_EQ(a.columns(), 256u);
        EXPECT_EQ(a.rows(), 256u);
        EXPECT_EQ(b.columns(), 256u);
        EXPECT_EQ(b.rows(), 256u);
        EXPECT_EQ(a.quality(), b.quality());
        worst = std::max(worst, MaxDifference(a, b));
    }
    EXPECT_LE(worst, tolerance);
}

SplitResult RunClass(SizeClass cls, const SplitRequest& request)
{
    switch (cls) {
    case SizeClass::Class1024: return Split1024(request);
    case SizeClass::Class2048: return Split2048(request);
    default: return Split4096(request);
    }
}

SizeClassFlags FlagsOf(SizeClass cls)
{
    return {cls == SizeClass::Class4096, cls == SizeClass::Class2048, cls == SizeClass::Class1024};
}

TEST_P(Engines, WriteTheSameFiles)
{
    const EngineCase c = GetParam();
    const int edge = ClassEdge(c.cls);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString src = dir.filePath(QStringLiteral("src"));
    ASSERT_TRUE(QDir().mkpath(src));
    MakeBlocks(src + QStringLiteral("/Blocks.jpg"), edge);
    if (c.transparent) { // a pure colour to clear, which the JPEG source could not keep
        ASSERT_TRUE(MagickConvert({src + "/Blocks.jpg", "-fill", "rgb(255,0,255)", "-draw",
                                   QStringLiteral("rectangle 100,60 %1,%2").arg(edge / 2).arg(edge / 3),
                                   src + "/Blocks.png"}).ok);
    }
    const QString input = src + (c.transparent ? "/Blocks.png" : "/Blocks.jpg");

    QString bases[2];
    OutputOptions options;
    int i = 0;
    for (CutEngine engine : {CutEngine::ArgumentLists, CutEngine::InMemory}) {
        bases[i] = dir.filePath(EngineName(engine));
        ASSERT_TRUE(QDir().mkpath(bases[i]));
        SplitRequest request = FolderSpec(bases[i], {SplitSource{input, "Blocks", "jpg"}}, FlagsOf(c.cls), c.format, engine);
        request.options.transparent = c.transparent;
        options = request.options;
        const SplitResult r = RunClass(c.cls, request);
        ASSERT_TRUE(r.ok()) << r.firstFailure()->text().toStdString();
        ++i;
    }
    ExpectSamePyramids(c.cls, "Blocks", bases[0], bases[1], options, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, Engines,
    ::testing::Values(EngineCase{SizeClass::Class1024, "JPG", false, 2.0 / 255},
                      EngineCase{SizeClass::Class1024, "GIF", false, 0},
                      EngineCase{SizeClass::Class1024, "TIF", false, 0},
                      EngineCase{SizeClass::Class1024, "png", true, 0},
                      EngineCase{SizeClass::Class2048, "JPG", false, 2.0 / 255},
                      EngineCase{SizeClass::Class2048, "PNG", true, 0}),
    EngineCaseName);

// A 4096 photo cut both ways and timed; the times go to the log only.
TEST(EnginesTiming, Photo4096BothWays)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString src = dir.filePath("Photo.jpg");
    MakePhoto(src, 4096);
    QString bases[2];
    OutputOptions options;
    int i = 0;
    for (CutEngine engine : {CutEngine::ArgumentLists, CutEngine::InMemory}) {
        bases[i] = dir.filePath(EngineName(engine));
        ASSERT_TRUE(QDir().mkpath(bases[i]));
        const SplitRequest request = FolderSpec(bases[i], {SplitSource{src, "Photo", "jpg"}}, {true, false, false}, "JPG", engine);
        options = request.options;
        QElapsedTimer t;
        t.start();
        const SplitResult r = Split4096(request);
        std::printf("[ timing ] cut of a 4096 x 4096 JPEG into 341 JPEG tiles, %s: %.2f s\n",
                    qPrintable(EngineName(engine)), double(t.elapsed()) / 1000.0);
        ASSERT_TRUE(r.ok()) << r.firstFailure()->text().toStdString();
        ++i;
    }
    EXPECT_EQ(FilesUnder(bases[1]).size(), 341u + 4u); // the images and the four markers
    ExpectSamePyramids(SizeClass::Class4096, "Photo", bases[0], bases[1], options, 2.0 / 255);
}

// Linking the C++ interface must not start ImageMagick before the program's
// own policy is in place.
TEST(EnginesPolicy, ProgramPolicyHolds)
{
    EXPECT_EQ(MagickLimit(MagickResource::Width), 256000u); // "256KP"; the distribution allows 16000
}

} // namespace
} // namespace zr
