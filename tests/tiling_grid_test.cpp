// The grid engine on its own: cells laid over one source, rows arriving in
// bands, windows pulled back over a neighbour or reaching past the image,
// full-resolution slices, and a memory budget far below the decoded image.
#include "tiling_fixture.h"

#include "shell/run/Publication.h"
#include "tiling/pyramid/GridCut.h"

#include <QTemporaryDir>

namespace zr {
namespace {

using namespace zr::test;

constexpr int kWidth = 1536, kHeight = 1280;

// Red and green follow x and y within each 256 square, blue tells the
// squares apart, so a pixel put one row, column or square off shows.
unsigned Pattern(int x, int y, int channel)
{
    switch (channel) {
    case 0: return unsigned(x % 256);
    case 1: return unsigned(y % 256);
    default: return unsigned((x / 256 * 5 + y / 256 * 11) * 13 % 256);
    }
}

// An uncompressed TIFF in strips: lossless, and ImageMagick hands it over row by row.
void MakePattern(const QString& path)
{
    Magick::Image image(Magick::Geometry(kWidth, kHeight), Magick::Color("black"));
    image.modifyImage();
    Magick::PixelPacket* p = image.getPixels(0, 0, kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x, ++p) {
            p->red = MagickCore::Quantum(Pattern(x, y, 0) * 257);
            p->green = MagickCore::Quantum(Pattern(x, y, 1) * 257);
            p->blue = MagickCore::Quantum(Pattern(x, y, 2) * 257);
        }
    }
    image.syncPixels();
    image.depth(8);
    image.compressType(Magick::NoCompression);
    image.write(path.toStdString());
}

struct Window {
    int x, y;
};

// Two by two cells of 1024 over 1536 x 1280: the second column and row pulled
// back to end at the image's edge. A fifth reaches 512 pixels past the right edge.
const std::vector<Window> kWindows{{0, 0}, {512, 0}, {0, 256}, {512, 256}, {1024, 0}};

GridCutRequest Request(const QString& source, const QString& out, bool whole)
{
    GridCutRequest r;
    r.options.format = QStringLiteral("PNG");
    r.options.qualityText = QStringLiteral("100");
    r.wholeImageRead = whole;
    GridSource s;
    s.path = source;
    for (size_t k = 0; k < kWindows.size(); ++k) {
        const QString base = QStringLiteral("%1/cell%2").arg(out).arg(k);
        EXPECT_TRUE(QDir().mkpath(base + "/Tgroup1/Sgroup1"));
        GridCell c;
        c.x = kWindows[k].x;
        c.y = kWindows[k].y;
        c.edge = 1024;
        c.plan = PlanPyramid(SizeClass::Class1024, base, QStringLiteral("G%1").arg(k), r.options);
        c.slicePath = base + "/slice.tif";
        c.sliceFormat = QStringLiteral("TIF");
        c.text = int(k);
        r.texts << QStringLiteral("cell %1").arg(k);
        s.cells.push_back(c);
    }
    r.sources.push_back(s);
    return r;
}

// Every pixel of image shows the source at (x, y) + its own position, and
// black past the source's edge.
void ExpectWindow(const Magick::Image& image, int x0, int y0)
{
    Magick::Image c = image;
    const size_t w = c.columns(), h = c.rows();
    std::vector<unsigned char> px(w * h * 3);
    c.write(0, 0, w, h, "RGB", Magick::CharPixel, px.data());
    int wrong = 0;
    for (size_t y = 0; y < h; ++y) {
        for (size_t x = 0; x < w; ++x) {
            const int sx = x0 + int(x), sy = y0 + int(y);
            const bool inside = sx < kWidth && sy < kHeight;
            for (int ch = 0; ch < 3; ++ch) {
                const unsigned want = inside ? Pattern(sx, sy, ch) : 0;
                wrong += px[(y * w + x) * 3 + size_t(ch)] != want;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "window at " << x0 << "," << y0;
}

TEST(GridCut, CellsOfOneSourceStreamedAsWhenReadWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath("pattern.tif");
    MakePattern(source);

    GridCutResult results[2];
    for (bool whole : {false, true}) {
        const GridCutRequest r = Request(source, dir.filePath(whole ? "whole" : "banded"), whole);
        QStringList shown;
        results[whole] = CutGrid(r, {[&](const QString& t) { shown << t; }, {}});
        ASSERT_EQ(results[whole].sources.size(), 1u);
        const SourceOutcome& o = results[whole].sources[0];
        EXPECT_FALSE(o.error.has_value());
        EXPECT_EQ(o.readWhole, whole);
        EXPECT_EQ(o.width, kWidth);
        EXPECT_EQ(o.height, kHeight);
        EXPECT_TRUE(results[whole].failures.empty());
        EXPECT_EQ(shown, r.texts);
    }

    for (size_t k = 0; k < kWindows.size(); ++k) {
        SCOPED_TRACE(k);
        const QString banded = dir.filePath(QStringLiteral("banded/cell%1").arg(k));
        const QString whole = dir.filePath(QStringLiteral("whole/cell%1").arg(k));
        const GridCutRequest r = Request(source, dir.filePath("banded"), false);
        for (const PlannedImage& im : r.sources[0].cells[k].plan) {
            SCOPED_TRACE(im.name.toStdString());
            const Magick::Image a = ReadImage(im.path);
            EXPECT_EQ(Distance(a, ReadImage(QDir(whole).filePath(QDir(banded).relativeFilePath(im.path)))).worst, 0);
            if (im.step == ImageStep::Tile)
                ExpectWindow(a, kWindows[k].x + im.x, kWindows[k].y + im.y);
        }
        const Magick::Image slice = ReadImage(banded + "/slice.tif");
        EXPECT_EQ(slice.magick(), "TIFF");
        EXPECT_EQ(slice.columns(), 1024u);
        EXPECT_EQ(slice.rows(), 1024u);
        ExpectWindow(slice, kWindows[k].x, kWindows[k].y);
        EXPECT_EQ(Distance(slice, ReadImage(whole + "/slice.tif")).worst, 0);
    }

    // A 512 part of a pulled-back cell is the source's part reduced once, as
    // the convert step makes it.
    const QString part = dir.filePath("part.png");
    ASSERT_TRUE(MagickConvert({source + "[0]", "-crop", "512x512+1024+256", "+repage", "-resize", "256x256", part}).ok);
    EXPECT_EQ(Distance(ReadImage(dir.filePath("banded/cell3/Tgroup1/Sgroup1/G3_1.PNG")), ReadImage(part)).worst, 0);
}

// PNGs: those ImageMagick would read into plain colour are streamed with
// libpng, the others read whole; both give the cells the same pixels.
TEST(GridCut, PngSourcesStreamedAsWhenReadWhole)
{
    const struct {
        const char* kind;
        QStringList convert; // options turning the pattern into this PNG
        bool streamed;
    } cases[] = {
        {"8-bit RGB", {"-define", "png:color-type=2"}, true},
        {"16-bit RGB", {"-depth", "16", "-evaluate", "multiply", "0.999"}, true},
        {"RGBA", {"-alpha", "set", "-channel", "A", "-fx", "(i%7)/7", "+channel"}, true},
        {"interlaced", {"-interlace", "PNG"}, false},
        {"palette", {"-colors", "200"}, false},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pattern = dir.filePath("pattern.tif");
    MakePattern(pattern);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const QString source = dir.filePath(QStringLiteral("%1.png").arg(c.kind));
        ASSERT_TRUE(MagickConvert(QStringList{pattern} + c.convert + QStringList{source}).ok);
        const QString out = dir.filePath(QString::fromUtf8(c.kind));
        for (bool whole : {false, true}) {
            // Two of the cells, JPEG images: the same pixels in give the same files out.
            GridCutRequest request = Request(source, out + (whole ? "/whole" : "/banded"), whole);
            request.options.format = QStringLiteral("JPG");
            request.sources[0].cells = {request.sources[0].cells[3], request.sources[0].cells[4]};
            for (GridCell& cell : request.sources[0].cells) {
                for (PlannedImage& im : cell.plan)
                    im.path.replace(QStringLiteral(".PNG"), QStringLiteral(".JPG"));
            }
            const GridCutResult r = CutGrid(request, {});
            ASSERT_FALSE(r.sources[0].error.has_value()) << r.sources[0].error->reason.toStdString();
            EXPECT_EQ(r.sources[0].readWhole, whole || !c.streamed);
            EXPECT_TRUE(r.failures.empty());
        }
        for (const auto& [name, size] : FilesUnder(out + "/banded")) {
            SCOPED_TRACE(name.toStdString());
            const Magick::Image a = ReadImage(out + "/banded/" + name);
            const Magick::Image b = ReadImage(out + "/whole/" + name);
            EXPECT_EQ(a.matte(), b.matte());
            EXPECT_EQ(Distance(a, b).worst, 0);
        }
    }
}

// A source that cannot be read leaves nothing of any cell behind.
TEST(GridCut, UnreadableSourceLeavesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile f(dir.filePath("broken.tif"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("II*\0garbage");
    f.close();
    const GridCutResult r = CutGrid(Request(f.fileName(), dir.filePath("out"), false), {});
    ASSERT_TRUE(r.sources[0].error.has_value());
    EXPECT_FALSE(r.sources[0].error->reason.isEmpty());
    for (const auto& [name, size] : FilesUnder(dir.filePath("out")))
        ADD_FAILURE() << name.toStdString();
}

// ImageMagick's memory budget far below the decoded source: its caches go to
// disk and the cut still completes, every image showing its part.
TEST(GridCut, CutsUnderAMemoryLimitFarBelowTheImage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString image = dir.filePath("Area.jpg");
    MakeBlocks(image, 2048); // 32 MiB decoded
    const uint64_t memory = MagickLimit(MagickResource::Memory), map = MagickLimit(MagickResource::Map);
    MagickSetLimit(MagickResource::Memory, 4u << 20);
    MagickSetLimit(MagickResource::Map, 4u << 20);
    const SplitResult r = Split2048(FolderSpec(dir.path(), ListSplitSources(dir.path()), {false, true, false}));
    MagickSetLimit(MagickResource::Memory, memory);
    MagickSetLimit(MagickResource::Map, map);
    ASSERT_TRUE(r.ok()) << r.firstFailure()->text().toStdString();
    ExpectPyramidShowsSource(image, SizeClass::Class2048, dir.path(), "Area", "JPG", 0.02);
}

// The files of a cut take their places through the run's publication, all
// at once at the end: when the first is about to, none of the run's files is
// in place yet. A run that puts nothing in place (a failed or a stopped one)
// never gets there.
TEST(GridCut, FilesTakeTheirPlacesAtTheEndAndOnlyInAGoodRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath("pattern.tif");
    MakePattern(source);
    const auto inPlace = [](const GridCutRequest& r) {
        int n = 0;
        for (const GridCell& c : r.sources[0].cells) {
            n += QFileInfo::exists(c.slicePath);
            for (const PlannedImage& im : c.plan)
                n += QFileInfo::exists(im.path);
        }
        return n;
    };
    const struct {
        const char* name;
        int failingWrite; // the nth tile write fails; 0 none
        bool stopped;
        bool published;
    } cases[] = {
        {"a good run", 0, false, true},
        {"a failed run", 3, false, false},
        {"a stopped run", 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GridCutRequest r = Request(source, dir.filePath(QString::fromUtf8(c.name)), false);
        int calls = 0, atCall = -1;
        SplitCallbacks callbacks;
        // The run's publication decides whether a close stops the cut.
        Publication run;
        run.setCloseSource([&] { return c.stopped; });
        callbacks.publication = &run;
        Publication::SetBeforePlacing([&](const QString&) {
            if (calls++ == 0)
                atCall = inPlace(r);
        });
        FailNodeStepAt(NodeStep::Write, c.failingWrite);
        const GridCutResult result = CutGrid(r, callbacks);
        FailNodeStepAt(NodeStep::Write, 0);
        Publication::SetBeforePlacing({});
        run.finish(Publication::End::Done);
        EXPECT_EQ(result.sources[0].error.has_value(), !c.published);
        EXPECT_EQ(calls > 0, c.published);
        if (c.published)
            EXPECT_EQ(atCall, 0);
        int planned = 0;
        for (const GridCell& cell : r.sources[0].cells)
            planned += 1 + int(cell.plan.size());
        EXPECT_EQ(inPlace(r), c.published ? planned : 0);
    }
}

} // namespace
} // namespace zr
