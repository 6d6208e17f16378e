// The same source cut twice gives the same bytes in every tile and slice:
// nothing of the encoders' memory leaks into a file.
#include "tiling_fixture.h"

#include "tiling/pyramid/GridCut.h"

#include <QTemporaryDir>
#include <cstdint>
#include <malloc.h>

namespace zr {
namespace {

using namespace zr::test;

constexpr int kWidth = 1100, kHeight = 1300;

// Noisy, smooth and flat stretches side by side, so the compressed strips
// of the tiles come out of uneven lengths.
uint8_t Sample(int x, int y, int channel)
{
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(channel) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    const int band = (x / 97 + y / 131) % 3;
    if (band == 0)
        return uint8_t(h);
    if (band == 1)
        return uint8_t((x * (channel + 1) + y) / 5);
    return uint8_t(channel * 60 + 40);
}

void MakeSource(const QString& path, bool alpha)
{
    Magick::Image image(Magick::Geometry(kWidth, kHeight), Magick::Color("black"));
    image.matte(alpha);
    image.modifyImage();
    Magick::PixelPacket* p = image.getPixels(0, 0, kWidth, kHeight);
    const double scale = QuantumMax() / 255.0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x, ++p) {
            p->red = MagickCore::Quantum(Sample(x, y, 0) * scale);
            p->green = MagickCore::Quantum(Sample(x, y, 1) * scale);
            p->blue = MagickCore::Quantum(Sample(x, y, 2) * scale);
            if (alpha)
                p->opacity = MagickCore::Quantum((255 - (Sample(x, y, 3) | 0x0f)) * scale);
        }
    }
    image.syncPixels();
    image.depth(8);
    if (!alpha)
        image.compressType(Magick::NoCompression);
    image.write(path.toStdString());
}

// While it lives, glibc fills every block the heap hands out or takes back
// with a pattern (M_PERTURB): a byte an encoder never wrote reads as that
// pattern, not as whatever the heap happened to hold, which may be the same
// in both runs.
class HeapPattern {
public:
    explicit HeapPattern(int byte) { mallopt(M_PERTURB, byte); }
    ~HeapPattern() { mallopt(M_PERTURB, 0); }
    HeapPattern(const HeapPattern&) = delete;
    HeapPattern& operator=(const HeapPattern&) = delete;
};

GridCutRequest Request(const QString& source, const QString& base, const QString& format)
{
    GridCutRequest r;
    r.options.format = format;
    r.options.qualityText = QStringLiteral("90");
    EXPECT_TRUE(QDir().mkpath(base + "/Tgroup1/Sgroup1"));
    GridCell c;
    c.edge = 1024;
    c.plan = PlanPyramid(SizeClass::Class1024, base, QStringLiteral("Cut"), r.options);
    c.slicePath = base + "/slice." + format.toLower();
    c.sliceFormat = format;
    GridSource s;
    s.path = source;
    s.cells.push_back(c);
    r.sources.push_back(s);
    return r;
}

// An RGBA PNG goes to ImageMagick's encoders for tiles and slice alike; an
// RGB TIFF of plain strips has its TIF slice written by rows with libtiff.
TEST(TileBytes, SameSourceCutTwiceGivesTheSameFiles)
{
    const struct {
        const char* source;
        bool alpha;
    } sources[] = {{"rgba.png", true}, {"rgb.tif", false}};
    const char* formats[] = {"GIF", "JPG", "PNG", "TIF"};

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& s : sources)
        MakeSource(dir.filePath(s.source), s.alpha);

    for (const auto& s : sources) {
        for (const char* format : formats) {
            SCOPED_TRACE(std::string(s.source) + " to " + format);
            const QString out = dir.filePath(QStringLiteral("%1-%2").arg(s.source, format));
            // A pattern of its own for each run: a byte no encoder wrote
            // differs between them.
            for (const auto& [run, pattern] : {std::pair{"/a", 0x5a}, std::pair{"/b", 0xc3}}) {
                const HeapPattern heap(pattern);
                const GridCutResult r = CutGrid(Request(dir.filePath(s.source), out + run, format), {});
                ASSERT_FALSE(r.sources[0].error.has_value()) << r.sources[0].error->reason.toStdString();
                ASSERT_TRUE(r.failures.empty()) << r.failures[0].error.reason.toStdString();
            }
            const std::map<QString, qint64> files = FilesUnder(out + "/a");
            ASSERT_EQ(Names(files), Names(FilesUnder(out + "/b")));
            // The whole pyramid and its slice.
            EXPECT_EQ(files.size(), 22u);
            QStringList differing;
            for (const auto& [name, size] : files) {
                if (FileBytes(out + "/a/" + name) != FileBytes(out + "/b/" + name))
                    differing << name;
            }
            EXPECT_TRUE(differing.isEmpty()) << differing.join(", ").toStdString();
        }
    }
}

} // namespace
} // namespace zr
