// What a cut holds in memory: an open slice keeps no more than a few rows
// whatever its format, a written one keeps nothing, and a streamed JPEG
// source is read without mapping its file.
#include "tiling/pyramid/GridCut.h"
#include "tiling/pyramid/SliceWriter.h"
#include "tiling/pyramid/WorkerPool.h"
#include "tiling_fixture.h"

#include <Magick++.h>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <malloc.h>
#include <random>

namespace zr {
namespace {

using namespace std::chrono_literals;

constexpr int kEdge = 2048; // a whole slice is 32 MiB of packets, 12 MiB of RGB
constexpr int kTile = 256;

// Bytes the C library has handed out and not had back.
long long InUse()
{
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long long>(m.uordblks + m.hblkhd);
}

struct SliceCase {
    const char* format;
    bool fourColours; // a PNG of few colours waits for all of them before it is encoded
};

void PrintTo(const SliceCase& c, std::ostream* os)
{
    *os << c.format << (c.fourColours ? " of four colours" : "");
}

class SliceMemory : public ::testing::TestWithParam<SliceCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // A source as a JPEG reads: 8-bit, quality 92.
        const QString jpeg = dir_.filePath("like.jpg");
        Magick::Image made(Magick::Geometry(8, 8), Magick::Color("#3070a0"));
        made.quality(92);
        made.write(jpeg.toStdString());
        like_.read(jpeg.toStdString());

        // One row of tiles, put again for every row of the slice.
        std::mt19937 random(7);
        std::vector<MagickCore::PixelPacket> px(size_t(kTile) * kTile);
        for (int i = 0; i < kEdge / kTile; ++i) {
            for (size_t p = 0; p < px.size(); ++p) {
                const int x = int(p % kTile), y = int(p / kTile);
                unsigned char rgb[3];
                if (GetParam().fourColours) {
                    rgb[0] = (i % 4) * 60;
                    rgb[1] = 255 - (i % 4) * 60;
                    rgb[2] = 30;
                } else {
                    for (unsigned char& c : rgb)
                        c = static_cast<unsigned char>((x + 3 * y + i * 40 + int(random() % 9)) & 0xff);
                }
                px[p].red = MagickCore::Quantum(rgb[0] * 257);
                px[p].green = MagickCore::Quantum(rgb[1] * 257);
                px[p].blue = MagickCore::Quantum(rgb[2] * 257);
                px[p].opacity = 0;
            }
            ImagePtr tile = BlankLike(like_.constImage(), kTile, kTile, true);
            for (int y = 0; y < kTile; ++y)
                PutRow(tile.get(), 0, y, kTile, px.data() + size_t(y) * kTile, nullptr);
            tiles_.push_back(tile);
        }
    }

    // Writes one slice; the most it held while open and what it keeps once
    // written (while the writer lives on, as it does until the cut ends).
    void write(const QString& name, long long* held, long long* kept)
    {
        const long long base = InUse();
        *held = 0;
        const std::atomic<bool> goingOn{false};
        SliceWriter writer(dir_.filePath(name), QString::fromLatin1(GetParam().format), like_.constImage(), kEdge,
                           true, [this](std::function<void()> job) { pool_.post(std::move(job)); }, goingOn, {});
        for (int row = 0; row < kEdge / kTile; ++row) {
            writer.putTiles(tiles_);
            pool_.waitIdle({}, 1ms);
            *held = std::max(*held, InUse() - base);
        }
        writer.close(true);
        pool_.waitIdle({}, 1ms);
        const std::optional<ImageError> error = writer.result();
        ASSERT_FALSE(error) << error->reason.toStdString();
        *kept = InUse() - base;
    }

    QTemporaryDir dir_;
    Magick::Image like_;
    std::vector<ImagePtr> tiles_;
    WorkerPool pool_{2};
};

TEST_P(SliceMemory, HoldsAFewRowsWhileOpenAndNothingOnceWritten)
{
    long long held = 0, kept = 0;
    // The first slice loads the coders and the workers' own buffers.
    write(QStringLiteral("first.%1").arg(QString::fromLatin1(GetParam().format).toLower()), &held, &kept);
    const QString path = dir_.filePath(QStringLiteral("slice.%1").arg(QString::fromLatin1(GetParam().format).toLower()));
    write(QFileInfo(path).fileName(), &held, &kept);
    EXPECT_LT(held, 4LL << 20) << "held while open";
    EXPECT_LT(kept, 1LL << 20) << "kept once written";

    // What was held elsewhere is what the file shows.
    Magick::Image slice(path.toStdString());
    ASSERT_EQ(slice.columns(), size_t(kEdge));
    ASSERT_EQ(slice.rows(), size_t(kEdge));
    if (GetParam().fourColours) {
        for (int i = 0; i < kEdge / kTile; ++i) {
            unsigned char rgb[3] = {};
            slice.write(i * kTile + 17, kEdge - 3, 1, 1, "RGB", Magick::CharPixel, rgb);
            EXPECT_EQ(rgb[0], (i % 4) * 60) << "tile " << i;
            EXPECT_EQ(rgb[1], 255 - (i % 4) * 60) << "tile " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, SliceMemory,
                         ::testing::Values(SliceCase{"JPG", false}, SliceCase{"PNG", false}, SliceCase{"PNG", true},
                                           SliceCase{"GIF", false}, SliceCase{"TIF", false}));

// Lines of /proc/self/maps naming path.
int MappedLines(const QString& path)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    int found = 0;
    for (const QByteArray& line : maps.readAll().split('\n'))
        found += line.endsWith(QFile::encodeName(path));
    return found;
}

TEST(SourceMemory, JpegSourceIsReadWithoutMappingItsFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath("noise.jpg");
    // Noise keeps the file large (megabytes), as imagery is.
    const MagickResult made = MagickConvert({"-seed", "3", "-size", "2048x2048", "xc:gray", "+noise", "Random",
                                             "-quality", "98", MagickEscapeName(source)});
    ASSERT_TRUE(made.ok) << made.reason.toStdString();
    ASSERT_GT(QFileInfo(source).size(), 2 << 20);

    GridCutRequest request;
    request.options.format = QStringLiteral("JPG");
    request.options.qualityText = QStringLiteral("90");
    request.workers = 2;
    GridSource s;
    s.path = source;
    GridCell cell; // the top-left corner; the whole file is read all the same
    cell.edge = 1024;
    cell.plan = PlanPyramid(SizeClass::Class1024, dir.filePath("out"), QStringLiteral("G"), request.options);
    ASSERT_TRUE(QDir().mkpath(dir.filePath("out/Tgroup1/Sgroup1")));
    for (size_t p = 0; p < cell.plan.size(); ++p)
        ASSERT_TRUE(QDir().mkpath(QFileInfo(cell.plan[p].path).path()));
    s.cells.push_back(cell);
    request.sources.push_back(s);

    int looks = 0, mapped = 0;
    SplitCallbacks callbacks;
    callbacks.yield = [&] {
        ++looks;
        mapped += MappedLines(source);
    };
    const GridCutResult r = CutGrid(request, callbacks);
    ASSERT_EQ(r.sources.size(), 1u);
    ASSERT_FALSE(r.sources[0].error) << r.sources[0].error->reason.toStdString();
    EXPECT_EQ(r.sources[0].width, 2048);
    EXPECT_TRUE(r.failures.empty());
    EXPECT_GT(looks, 1);
    EXPECT_EQ(mapped, 0) << "the source's file was mapped while it was read";
}

} // namespace
} // namespace zr
