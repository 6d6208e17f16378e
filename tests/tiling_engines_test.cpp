// The banded engine against the argument-list steps, which cut every image
// straight from its part of the source. Both write the same files, of the
// same format, size and quality. Images copied from the source or reduced once
// from it (the finest tiles and the 512 parts) have the same pixels; the
// higher levels, which the banded engine reduces from the level below, stay
// within a bound of the direct reduction.
#include "tiling_fixture.h"

#include "support/StandInTools.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>

namespace zr {
namespace {

using namespace zr::test;

struct EngineCase {
    SizeClass cls;
    const char* format;
    bool transparent;
    const char* tiff = nullptr; // not null: the photo as a TIFF of this kind, read in bands
};

// ImageMagick's options for each kind of TIFF source.
QStringList TiffOptions(const QString& kind)
{
    if (kind == "tiled")
        return {"-define", "tiff:tile-geometry=256x128", "-compress", "Zip"};
    if (kind == "palette")
        return {"-colors", "64", "-type", "Palette", "-compress", "LZW"};
    if (kind == "grey16")
        return {"-colorspace", "Gray", "-depth", "16"};
    if (kind == "rgba")
        return {"-alpha", "set", "-channel", "A", "-fx", "0.5+i/w/2", "+channel", "-compress", "Zip"};
    if (kind == "rgba_premultiplied")
        return {"-alpha", "set", "-channel", "A", "-fx", "(i%97)/96", "+channel", "-define", "tiff:alpha=associated"};
    if (kind == "jpeg")
        return {"-compress", "JPEG", "-quality", "90"};
    ADD_FAILURE() << "no TIFF kind " << kind.toStdString();
    return {};
}

// A band stack made by GDAL from the photo (several bands under
// min-is-black): gdal_translate's options for it, and for its twin, the same
// bands stored as the colours they are; no twin where ImageMagick reads the
// stack into the same pixels.
struct StackKind {
    QStringList stack, twin;
};

std::optional<StackKind> StackOptions(const QString& kind)
{
    const QStringList photometric = {"-co", "PHOTOMETRIC=MINISBLACK"}, rgb = {"-co", "PHOTOMETRIC=RGB"};
    const QStringList deep = {"-ot", "UInt16", "-scale", "0", "255", "0", "65000"};
    const QStringList bands = {"-b", "1", "-b", "2", "-b", "3"};
    if (kind == "stack16")
        return StackKind{deep + photometric, deep + rgb};
    // The fourth band declares nothing: red again, which would show as alpha.
    if (kind == "stack4")
        return StackKind{bands + QStringList{"-b", "1", "-colorinterp_4", "undefined"} + photometric, bands + rgb};
    // The fourth band declared alpha: ImageMagick's pixels are right here
    // (8-bit, four samples), and PNG tiles keep them.
    if (kind == "stack_alpha")
        return StackKind{bands + QStringList{"-b", "1", "-colorinterp_4", "alpha"} + photometric, {}};
    return std::nullopt;
}

void PrintTo(const EngineCase& c, std::ostream* os)
{
    *os << ClassEdge(c.cls) << ' ' << c.format << (c.transparent ? " transparent" : "") << (c.tiff ? " from TIFF " : "")
        << (c.tiff ? c.tiff : "");
}

std::string EngineCaseName(const ::testing::TestParamInfo<EngineCase>& info)
{
    const EngineCase& c = info.param;
    return std::to_string(ClassEdge(c.cls)) + "_" + c.format + (c.transparent ? "_Check4" : "")
        + (c.tiff ? std::string("_tiff_") + c.tiff : "");
}

// Per image of a level made from the level below, in 8-bit steps. GIF maps
// every image to its own 256 dithered colours, so nearly the same picture may
// take other palette entries and dither patterns: it is compared by the means
// of 8 x 8 blocks.
constexpr PixelDistance kBound{1.0, 8};
// Mitchell's overshoot at a sharp edge of the transparent colour lands a
// little differently after two halvings than after one reduction.
constexpr PixelDistance kSeeThroughBound{1.0, 16};

size_t CellOf(const QString& format)
{
    return format.compare(QStringLiteral("GIF"), Qt::CaseInsensitive) == 0 ? 8 : 1;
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

void ExpectSamePyramids(SizeClass cls, const QString& name, const QString& refBase, const QString& fastBase,
                        const OutputOptions& options)
{
    const PixelDistance bound = options.transparent ? kSeeThroughBound : kBound;
    EXPECT_EQ(Names(FilesUnder(refBase)).join('\n').toStdString(), Names(FilesUnder(fastBase)).join('\n').toStdString());
    const size_t cell = CellOf(options.imageFormat());
    std::map<int, PixelDistance> worstOfLevel;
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
        EXPECT_EQ(a.matte(), b.matte());
        const PixelDistance d = Distance(a, b, im.step == ImageStep::Tile || im.edge == 512 ? 1 : cell);
        PixelDistance& w = worstOfLevel[im.level];
        w = {std::max(w.rms, d.rms), std::max(w.worst, d.worst)};
        if (im.step == ImageStep::Tile || im.edge == 512) {
            EXPECT_EQ(d.worst, 0);
        } else {
            EXPECT_LE(d.rms, bound.rms);
            EXPECT_LE(d.worst, bound.worst);
        }
    }
    for (const auto& [level, d] : worstOfLevel)
        std::printf("[ level %d ] worst tile rms %.3f, worst pixel %.0f\n", level, d.rms, d.worst);
}

// A detailed source: plasma with grain, and with Check4 a field of the
// transparent colour, which a JPEG could not keep.
QString MakeSource(const QString& folder, int edge, bool transparent)
{
    const QString photo = folder + "/Photo.jpg";
    MakePhoto(photo, edge);
    if (!transparent)
        return photo;
    const QString png = folder + "/Photo.png";
    EXPECT_TRUE(MagickConvert({photo, "-fill", "rgb(255,0,255)", "-draw",
                               QStringLiteral("rectangle 100,60 %1,%2").arg(edge / 2).arg(edge / 3), png}).ok);
    return png;
}

class Engines : public ::testing::TestWithParam<EngineCase> {};

TEST_P(Engines, WriteTheSameFiles)
{
    const EngineCase c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString src = dir.filePath(QStringLiteral("src"));
    ASSERT_TRUE(QDir().mkpath(src));
    QString input = MakeSource(src, ClassEdge(c.cls), c.transparent);
    // What the reference engine cuts: the same source, except for a band
    // stack. ImageMagick, and so the reference engine, reads a band stack as
    // grey with alpha (band 1 for grey, and alpha from a band the file does
    // not declare alpha); the default engine shows its first three bands as
    // colour, as GIS tools do. Where they part, the reference cuts the twin,
    // which holds the same bands as RGB: the picture the stack must give.
    QString reference;
    if (const std::optional<StackKind> stack = c.tiff ? StackOptions(c.tiff) : std::nullopt) {
        const auto translate = [&](const QStringList& options, const QString& out) {
            const ToolRun r = RunTool("gdal_translate", QStringList{"-q", "-of", "GTiff"} + options + QStringList{input, out}, src);
            EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
        };
        if (!stack->twin.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(src + "/rgb"));
            reference = src + "/rgb/Photo.tif";
            translate(stack->twin, reference);
        }
        translate(stack->stack, src + "/Photo.tif");
        input = src + "/Photo.tif";
    } else if (c.tiff) {
        const QString tiff = src + "/Photo.tif";
        const MagickResult made = MagickConvert(QStringList{input} + TiffOptions(c.tiff) + QStringList{tiff});
        ASSERT_TRUE(made.ok) << made.reason.toStdString();
        input = tiff;
    }
    if (reference.isEmpty())
        reference = input;

    QString bases[2];
    OutputOptions options;
    int i = 0;
    for (CutEngine engine : {CutEngine::ArgumentLists, CutEngine::InMemory}) {
        bases[i] = dir.filePath(EngineName(engine));
        ASSERT_TRUE(QDir().mkpath(bases[i]));
        const QString source = engine == CutEngine::ArgumentLists ? reference : input;
        SplitRequest request = FolderSpec(bases[i], {SplitSource{source, "Photo", QFileInfo(source).suffix()}}, FlagsOf(c.cls), c.format, engine);
        request.options.qualityText = QStringLiteral("100");
        request.options.transparent = c.transparent;
        options = request.options;
        const SplitResult r = RunClass(c.cls, request);
        ASSERT_TRUE(r.ok()) << r.firstFailure()->text().toStdString();
        ++i;
    }
    ExpectSamePyramids(c.cls, "Photo", bases[0], bases[1], options);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, Engines,
    ::testing::Values(EngineCase{SizeClass::Class1024, "JPG", false},
                      EngineCase{SizeClass::Class1024, "GIF", false},
                      EngineCase{SizeClass::Class1024, "TIF", false},
                      EngineCase{SizeClass::Class1024, "png", true},
                      EngineCase{SizeClass::Class2048, "JPG", false},
                      EngineCase{SizeClass::Class2048, "PNG", false},
                      EngineCase{SizeClass::Class2048, "PNG", true},
                      // TIFF sources, read in bands a strip or a row of tiles at a time.
                      EngineCase{SizeClass::Class2048, "JPG", false, "tiled"},
                      EngineCase{SizeClass::Class1024, "JPG", false, "palette"},
                      EngineCase{SizeClass::Class1024, "GIF", false, "palette"},
                      EngineCase{SizeClass::Class1024, "PNG", false, "grey16"},
                      EngineCase{SizeClass::Class1024, "PNG", false, "rgba"},
                      EngineCase{SizeClass::Class1024, "PNG", false, "rgba_premultiplied"},
                      EngineCase{SizeClass::Class1024, "JPG", false, "jpeg"},
                      EngineCase{SizeClass::Class1024, "png", true, "tiled"},
                      // Band stacks made by GDAL: the reference cuts their RGB twins.
                      EngineCase{SizeClass::Class1024, "JPG", false, "stack16"},
                      EngineCase{SizeClass::Class1024, "PNG", false, "stack4"},
                      EngineCase{SizeClass::Class1024, "PNG", false, "stack_alpha"}),
    EngineCaseName);

// A 4096 photo cut both ways, every level of the class, and timed; the times
// go to the log only.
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
        SplitRequest request = FolderSpec(bases[i], {SplitSource{src, "Photo", "jpg"}}, {true, false, false}, "JPG", engine);
        request.options.qualityText = QStringLiteral("100");
        options = request.options;
        QElapsedTimer t;
        t.start();
        const SplitResult r = Split4096(request);
        std::printf("[ timing ] cut of a 4096 x 4096 JPEG into 341 JPEG tiles, %s: %.2f s\n",
                    qPrintable(EngineName(engine)), double(t.elapsed()) / 1000.0);
        ASSERT_TRUE(r.ok()) << r.firstFailure()->text().toStdString();
        ++i;
    }
    ExpectSamePyramids(SizeClass::Class4096, "Photo", bases[0], bases[1], options);
}

// Names that ImageMagick could read as patterns, frame numbers or options,
// and names a shell would split: both engines cut them under their own names.
class OddNames : public ::testing::TestWithParam<const char*> {};

TEST_P(OddNames, BothEnginesCutThem)
{
    const QString name = QString::fromUtf8(GetParam());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(name + " tiles");
    ASSERT_TRUE(QDir().mkpath(folder));
    MakeBlocks(folder + "/" + name + ".jpg", 1024);
    QStringList sets[2];
    int i = 0;
    for (CutEngine engine : {CutEngine::ArgumentLists, CutEngine::InMemory}) {
        SCOPED_TRACE(EngineName(engine).toStdString());
        const QString base = dir.filePath(EngineName(engine));
        ASSERT_TRUE(QDir().mkdir(base));
        const SplitResult r = Split1024(FolderSpec(base, ListSplitSources(folder), {false, false, true}, "PNG", engine));
        ASSERT_TRUE(r.ok()) << r.firstFailure()->text().toStdString();
        sets[i++] = Names(FilesUnder(base));
    }
    EXPECT_EQ(sets[0].join('\n').toStdString(), sets[1].join('\n').toStdString());
    QStringList expected = ExpectedNames(SizeClass::Class1024, name, "PNG");
    expected << "Tgroup1.txt" << "Tgroup1/Sgroup1/Sgroup1.txt";
    expected.sort();
    EXPECT_EQ(sets[1].join('\n').toStdString(), expected.join('\n').toStdString());
}

INSTANTIATE_TEST_SUITE_P(Names, OddNames, ::testing::Values("t[1]", "a%d", "two  words", "R&D", "Mosaïque é"),
                         [](const auto& info) { return std::to_string(info.index); });

// Linking the C++ interface must not start ImageMagick before the program's
// own policy is in place.
TEST(EnginesPolicy, ProgramPolicyHolds)
{
    EXPECT_EQ(MagickLimit(MagickResource::Width), 256000u); // "256KP"; the distribution allows 16000
}

} // namespace
} // namespace zr
