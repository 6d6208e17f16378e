// The engine's own 2:1 reduction against ImageMagick's "-resize 50%": the
// same filter (Lanczos for opaque pictures, Mitchell for see-through ones),
// the same taps clipped at the edges, colour weighted by alpha.
#include "tiling/pyramid/Reduction.h"
#include "tiling/pyramid/TileImages.h"
#include "tiling_fixture.h"

#include <cstring>

namespace zr {
namespace {

using namespace zr::test;

enum class Pattern { Noise, SharpEdge, Gradient };

struct ReductionCase {
    int width;
    int height;
    Pattern pattern;
    bool alpha;
};

void PrintTo(const ReductionCase& c, std::ostream* os)
{
    static const char* names[] = {"noise", "sharp edge", "gradient"};
    *os << c.width << 'x' << c.height << ' ' << names[int(c.pattern)] << (c.alpha ? " with alpha" : "");
}

// A picture that shows where taps land: grain, a hard step off the centre
// (the ringing of a misplaced or unclipped tap shows there), or a ramp.
Magick::Image MakePicture(const ReductionCase& c)
{
    Magick::Image image(Magick::Geometry(size_t(c.width), size_t(c.height)), Magick::Color("black"));
    image.matte(c.alpha);
    image.modifyImage();
    MagickCore::PixelPacket* p = image.getPixels(0, 0, size_t(c.width), size_t(c.height));
    const double max = QuantumMax();
    unsigned seed = 12345;
    auto noise = [&] {
        seed = seed * 1103515245u + 12345u;
        return double((seed >> 8) & 0xffff) / 65535.0;
    };
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            double r, g, b, a;
            switch (c.pattern) {
            case Pattern::Noise: r = noise(), g = noise(), b = noise(), a = noise(); break;
            case Pattern::SharpEdge: {
                const bool in = 3 * x + y > c.width + c.height / 3;
                r = in ? 1.0 : 0.0, g = in ? 0.0 : 1.0, b = 0.5, a = in ? 1.0 : 0.0;
                break;
            }
            default:
                r = double(x) / c.width, g = double(y) / c.height, b = 1.0 - r, a = 0.25 + 0.75 * g;
                break;
            }
            MagickCore::PixelPacket& q = p[size_t(y) * size_t(c.width) + size_t(x)];
            q.red = MagickCore::Quantum(r * max + 0.5);
            q.green = MagickCore::Quantum(g * max + 0.5);
            q.blue = MagickCore::Quantum(b * max + 0.5);
            q.opacity = c.alpha ? MagickCore::Quantum((1.0 - a) * max + 0.5) : 0;
        }
    }
    image.syncPixels();
    return image;
}

// The own reduction of picture to width x height.
Magick::Image OwnReduction(const Magick::Image& picture, size_t width, size_t height)
{
    Magick::Image source = picture;
    const size_t w = source.columns(), h = source.rows();
    const MagickCore::PixelPacket* p = source.getConstPixels(0, 0, w, h);
    Magick::Image out(Magick::Geometry(width, height), Magick::Color("black"));
    out.matte(source.matte());
    out.modifyImage();
    MagickCore::PixelPacket* q = out.getPixels(0, 0, width, height);
    const int filter = source.matte() ? int(MagickCore::MitchellFilter) : int(MagickCore::LanczosFilter);
    EXPECT_TRUE(Reduce(int(w), int(h), int(width), int(height), source.constImage(), filter, 1.0,
           [&](int y, MagickCore::PixelPacket* row) { std::memcpy(row, p + size_t(y) * w, w * sizeof(*row)); },
           [&](int y, const MagickCore::PixelPacket* row) { std::memcpy(q + size_t(y) * width, row, width * sizeof(*row)); }));
    out.syncPixels();
    return out;
}

class ReductionTest : public ::testing::TestWithParam<ReductionCase> {};


TEST_P(ReductionTest, MatchesImageMagicksHalving)
{
    const Magick::Image picture = MakePicture(GetParam());
    Magick::Image expected = picture;
    expected.resize(Magick::Geometry("50%"));
    ASSERT_EQ(expected.filterType(), Magick::UndefinedFilter); // resize picks Lanczos or Mitchell itself
    const Magick::Image own = OwnReduction(picture, expected.columns(), expected.rows());
    // ImageMagick's own weights and sums in its order: the very same values,
    // so encoders at any depth write the same files.
    EXPECT_EQ(MaxDifference(own, expected), 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, ReductionTest,
    ::testing::Values(ReductionCase{64, 64, Pattern::Noise, false}, ReductionCase{37, 23, Pattern::Noise, false},
                      ReductionCase{101, 57, Pattern::SharpEdge, false}, ReductionCase{9, 5, Pattern::Noise, false},
                      ReductionCase{3, 3, Pattern::Gradient, false}, ReductionCase{80, 31, Pattern::Gradient, false},
                      ReductionCase{64, 64, Pattern::Noise, true}, ReductionCase{37, 23, Pattern::Noise, true},
                      ReductionCase{101, 57, Pattern::SharpEdge, true}, ReductionCase{9, 5, Pattern::Gradient, true}));

// Where resize would weigh columns first, or keep a colour map (a filter of
// no reach), the reduction declines before reading anything.
TEST(Reduction, DeclinesWhatResizeDoesOtherwise)
{
    const Magick::Image picture = MakePicture({40, 40, Pattern::Noise, false});
    struct Ask {
        int toWidth, toHeight, filter;
    };
    for (const Ask& ask : {Ask{30, 20, int(MagickCore::LanczosFilter)}, Ask{20, 20, int(MagickCore::PointFilter)}}) {
        SCOPED_TRACE(ask.toWidth * 1000 + ask.filter);
        int reads = 0;
        EXPECT_FALSE(Reduce(40, 40, ask.toWidth, ask.toHeight, picture.constImage(), ask.filter, 1.0,
                            [&](int, MagickCore::PixelPacket*) { ++reads; }, [](int, const MagickCore::PixelPacket*) {}));
        EXPECT_EQ(reads, 0);
    }
}

// The engine's halving of four children against ImageMagick's resize of the
// same four laid side by side: each child lands in its own quarter, and the
// filter is the one the engine chose.
class ReduceFourTest : public ::testing::TestWithParam<bool> {};

TEST_P(ReduceFourTest, EachChildLandsInItsQuarter)
{
    const bool alpha = GetParam();
    const Magick::Image whole = MakePicture({64, 64, Pattern::SharpEdge, alpha});
    ImagePtr children[4];
    for (int d = 0; d < 4; ++d) {
        Magick::Image part = whole;
        part.crop(Magick::Geometry(32, 32, (d % 2) * 32, (d / 2) * 32));
        part.page(Magick::Geometry(0, 0, 0, 0));
        CoreExceptions ex;
        children[d] = Adopt(MagickCore::CloneImage(part.constImage(), 0, 0, MagickCore::MagickTrue, ex.get()));
        ASSERT_TRUE(children[d]);
    }
    const int filter = ReductionFilter(whole.constImage(), false);
    EXPECT_EQ(filter, alpha ? int(MagickCore::MitchellFilter) : int(MagickCore::LanczosFilter));
    const ImagePtr own = ReduceFour(children, filter, 1.0);
    CoreExceptions ex;
    const Magick::Image reduced(MagickCore::CloneImage(own.get(), 0, 0, MagickCore::MagickTrue, ex.get()));
    Magick::Image expected = whole;
    expected.resize(Magick::Geometry(32, 32));
    ASSERT_EQ(reduced.columns(), 32u);
    ASSERT_EQ(reduced.rows(), 32u);
    EXPECT_EQ(reduced.matte(), alpha);
    EXPECT_EQ(MaxDifference(reduced, expected), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Opacity, ReduceFourTest, ::testing::Values(false, true));

} // namespace
} // namespace zr
