/*
 * Tests picture loading, fitting and saving through ImageMagick. PreviewSize and PictureDrawRect
 * are checked as pure tables, while the PictureFiles fixture writes real images into a temporary
 * folder, loads them with LoadPictureGdiPlus and saves them with PictureBoxToFile. Loading takes
 * width and height in and out, with -1 asking for the file's own size, plus a 0x00BBGGRR back
 * colour and whether to keep the aspect ratio. Saved files are checked by reading them back with
 * identify or by listing the folder, so stray or misnamed files fail the tests.
 */
#include "imagery/Picture.h"
#include "imagery/PreviewSize.h"
#include "platform/Magick.h"
#include "support/FakePlatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <gtest/gtest.h>

namespace zr {
namespace {

TEST(PreviewSize, Table)
{
    // The rows show sizes up to 800 x 600, even 0 x 0, keeping their own size with -1 for the
    // picture, while larger ones choose a landscape or portrait layout, square sizes going
    // portrait.
    const struct {
        double w, h;
        PreviewBranch branch;
        int32_t pw, ph;
    } cases[] = {
        {800, 600, PreviewBranch::OwnSize, -1, -1},
        {1, 1, PreviewBranch::OwnSize, -1, -1},
        {0, 0, PreviewBranch::OwnSize, -1, -1},
        {801, 600, PreviewBranch::Landscape, 570, 427},
        {800, 601, PreviewBranch::Landscape, 576, 432},
        {600, 800, PreviewBranch::Portrait, 382, 510}, // 509 in double precision
        {1000, 2000, PreviewBranch::Portrait, 255, 510},
        {2000, 1000, PreviewBranch::Landscape, 576, 288},
        {1024, 1024, PreviewBranch::Portrait, 504, 504},
        {4096, 4096, PreviewBranch::Portrait, 487, 487},
        {5000, 3000, PreviewBranch::Landscape, 576, 345},
        {100, 100000, PreviewBranch::Portrait, 1, 1}, // factor 0: still a picture
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const PreviewLayout layout = PreviewSize(c.w, c.h);
        EXPECT_EQ(layout.branch, c.branch);
        EXPECT_EQ(layout.pictureWidth, c.pw);
        EXPECT_EQ(layout.pictureHeight, c.ph);
    }
}

// Worked: 2000 x 1000 in a 400 x 400 box with retain scales by 400/2000 to 400 x 200, centred at y
// = (400 - 200) / 2 = 100; without retain it fills the box.
TEST(PictureDrawRect, FitAndCentreOrStretch)
{
    const struct {
        int32_t iw, ih, bw, bh;
        bool retain;
        DrawRect want;
    } cases[] = {
        {2000, 1000, 400, 400, true, {0, 100, 400, 200}},
        {1000, 2000, 400, 400, true, {100, 0, 200, 400}},
        {2000, 1000, 400, 400, false, {0, 0, 400, 400}},
        {400, 400, 400, 400, true, {0, 0, 400, 400}},
        {3, 1, 4, 4, true, {0, 2, 4, 1}},        // 1.5 rounds to 2 (half to even)
        {1, 3, 5, 4, true, {2, 0, 1, 4}},        // 4/3 -> 1; (5-1)/2 = 2
        {100000, 1, 10, 10, true, {0, 4, 10, 1}}, // never below one pixel
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.iw << "x" << c.ih << " in " << c.bw << "x" << c.bh);
        const DrawRect r = PictureDrawRect(c.iw, c.ih, c.bw, c.bh, c.retain);
        EXPECT_EQ(r.x, c.want.x);
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.width, c.want.width);
        EXPECT_EQ(r.height, c.want.height);
    }
}

// Each test gets its own temporary folder and fake machine; make runs ImageMagick convert and
// fails the test with its reason.
class PictureFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    void make(const QStringList& args)
    {
        const MagickResult r = MagickConvert(args);
        ASSERT_TRUE(r.ok) << r.reason.toStdString();
    }
    static QString identify(const QString& format, const QString& file)
    {
        const MagickResult r = MagickIdentify({"-format", format, file});
        return r.ok ? r.output.trimmed() : QString("failed: " + r.reason);
    }
    // R, G, B of one pixel.
    static std::array<int, 3> pixel(const Picture& picture, int x, int y)
    {
        const QByteArray rgba = PictureRgba(picture);
        // RGBA holds four bytes a pixel, row after row; the offset is computed in qsizetype so
        // large pictures cannot overflow int.
        const qsizetype at = (qsizetype(y) * qsizetype(picture.columns()) + x) * 4;
        return {uint8_t(rgba[at]), uint8_t(rgba[at + 1]), uint8_t(rgba[at + 2])};
    }
    // Writes a 64 x 32 red PNG and loads it; on failure the EXPECT records it and an empty Picture
    // comes back so the caller goes on.
    Picture loadRed(int32_t& w, int32_t& h, uint32_t back, bool retain)
    {
        make({"-size", "64x32", "xc:red", path("red.png")});
        auto picture = LoadPictureGdiPlus(machine_.prompt, path("red.png"), w, h, back, retain);
        EXPECT_TRUE(picture.has_value());
        return picture.value_or(Picture());
    }

    QTemporaryDir dir_;
    test::FakeMachine machine_;
};

using Rgb = std::array<int, 3>;

TEST_F(PictureFiles, OwnSizeIsWrittenBack)
{
    // -1 in either dimension is enough to load at the file's own size, and both dimensions are
    // then written back as 64 and 32.
    for (auto [w, h] : {std::pair{-1, -1}, std::pair{-1, 10}, std::pair{10, -1}}) {
        int32_t width = w;
        int32_t height = h;
        const Picture picture = loadRed(width, height, 0xffffff, false);
        EXPECT_EQ(width, 64);
        EXPECT_EQ(height, 32);
        EXPECT_EQ(picture.columns(), 64u);
        EXPECT_EQ(picture.rows(), 32u);
        EXPECT_EQ(pixel(picture, 10, 10), (Rgb{255, 0, 0}));
    }
}

TEST_F(PictureFiles, StretchFillsTheWholeCanvas)
{
    // With retain off, 64 x 32 is stretched to the requested 20 x 40, so corners and centre are
    // all red.
    int32_t width = 20;
    int32_t height = 40;
    const Picture picture = loadRed(width, height, 0xffffff, false);
    EXPECT_EQ(picture.columns(), 20u);
    EXPECT_EQ(picture.rows(), 40u);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{19, 39}, std::pair{10, 20}})
        EXPECT_EQ(pixel(picture, x, y), (Rgb{255, 0, 0})) << x << "," << y;
}

TEST_F(PictureFiles, FitCentresOnTheBackColour)
{
    int32_t width = 40;
    int32_t height = 40;
    // 0x00BBGGRR: blue.
    const Picture picture = loadRed(width, height, 0x00ff0000, true);
    ASSERT_EQ(picture.columns(), 40u);
    ASSERT_EQ(picture.rows(), 40u);
    // 64 x 32 fits as 40 x 20 at 0, 10.
    EXPECT_EQ(pixel(picture, 20, 2), (Rgb{0, 0, 255}));
    EXPECT_EQ(pixel(picture, 20, 37), (Rgb{0, 0, 255}));
    EXPECT_EQ(pixel(picture, 20, 20), (Rgb{255, 0, 0}));
    // Column 0 at row 12 lies inside the 40-pixel-wide red strip, showing the fitted picture
    // reaches the left edge.
    EXPECT_EQ(pixel(picture, 0, 12), (Rgb{255, 0, 0}));
}

TEST_F(PictureFiles, TransparencyIsDrawnOverTheBackColour)
{
    // xc:none makes a fully transparent image, so the pixel shows only the green back colour.
    make({"-size", "8x8", "xc:none", path("clear.png")});
    int32_t width = -1;
    int32_t height = -1;
    const auto picture =
        LoadPictureGdiPlus(machine_.prompt, path("clear.png"), width, height, 0x0000ff00, false);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(pixel(*picture, 4, 4), (Rgb{0, 255, 0}));
}

TEST_F(PictureFiles, UnreadableFileShowsTheMessage)
{
    QFile f(path("map.sid"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an image at all");
    f.close();
    // Garbage content and a missing file both show the same message once each and leave width
    // untouched at -1.
    for (const QString& file : {path("map.sid"), path("missing.png")}) {
        machine_.prompt.expect("This type of image cannot be previewd");
        int32_t width = -1;
        int32_t height = -1;
        EXPECT_FALSE(LoadPictureGdiPlus(machine_.prompt, file, width, height, 0xffffff, false));
        EXPECT_EQ(width, -1);
    }
    EXPECT_TRUE(machine_.prompt.allConsumed());
}

TEST_F(PictureFiles, SavesByExtensionWithoutRegardToCase)
{
    int32_t width = -1;
    int32_t height = -1;
    const Picture picture = loadRed(width, height, 0xffffff, false);
    const struct {
        const char* name;
        const char* format; // as identify reports it; nullptr: refused
    } cases[] = {
        {"a.jpg", "JPEG"}, {"b.JPEG", "JPEG"}, {"c.Jpe", "JPEG"}, {"d.png", "PNG"},
        {"e.PNG", "PNG"},  {"f.gif", "GIF"},   {"g.GIF", "GIF"},  {"h.tif", "TIFF"},
        {"i.Tiff", "TIFF"}, {"j.bmp", "BMP3"},
        {"k.xyz", nullptr}, {"noextension", nullptr}, {"l.", nullptr}, {"m.jp2", nullptr},
    };
    // Beside red.png from loadRed, the ten accepted names are the only files the folder may hold
    // afterwards.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        // Saving succeeds only for known extensions, whatever their case; refused names write
        // nothing.
        EXPECT_EQ(PictureBoxToFile(picture, file, 90), c.format != nullptr);
        if (c.format) {
            EXPECT_EQ(identify("%m %wx%h", file), QString(c.format) + " 64x32");
        } else {
            EXPECT_FALSE(QFileInfo::exists(file));
        }
    }
    // Only the written files remain: no scratch files beside them.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), 1 + 10);
}

TEST_F(PictureFiles, QualityReachesJpegOnly)
{
    // rose: is ImageMagick's built-in sample image; resized to 256 wide it has enough detail for
    // JPEG quality to change the file size.
    make({"rose:", "-resize", "256x", path("rose.png")});
    int32_t width = -1;
    int32_t height = -1;
    const auto picture =
        LoadPictureGdiPlus(machine_.prompt, path("rose.png"), width, height, 0xffffff, false);
    ASSERT_TRUE(picture.has_value());

    ASSERT_TRUE(PictureBoxToFile(*picture, path("low.jpg"), 20));
    ASSERT_TRUE(PictureBoxToFile(*picture, path("high.JPG"), 95));
    // %Q reports the quality stored in the JPEG, showing the value passed to PictureBoxToFile
    // reached the encoder.
    EXPECT_EQ(identify("%Q", path("low.jpg")), "20");
    EXPECT_EQ(identify("%Q", path("high.JPG")), "95");
    EXPECT_LT(QFileInfo(path("low.jpg")).size(), QFileInfo(path("high.JPG")).size());

    // PNG gets no quality: the compression does not change with it.
    ASSERT_TRUE(PictureBoxToFile(*picture, path("low.png"), 1));
    ASSERT_TRUE(PictureBoxToFile(*picture, path("high.png"), 100));
    EXPECT_EQ(QFileInfo(path("low.png")).size(), QFileInfo(path("high.png")).size());
}

TEST_F(PictureFiles, FailedSaveLeavesTheUsersFile)
{
    // Wider than JPEG allows, so the encoder fails.
    const Picture tooWide(Magick::Geometry(70000, 1), Magick::ColorRGB(1, 0, 0));
    QFile f(path("keep.jpg"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("the user's file");
    f.close();
    EXPECT_FALSE(PictureBoxToFile(tooWide, path("keep.jpg"), 90));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "the user's file");
    // Only keep.jpg remains, so the failed encode leaves no partial or scratch file behind.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"keep.jpg"});

    // A save into a folder that does not exist also returns false.
    EXPECT_FALSE(PictureBoxToFile(tooWide, path("no/such/folder/a.png"), 90));
}

TEST_F(PictureFiles, NamesAreTakenLiterally)
{
    int32_t width = -1;
    int32_t height = -1;
    const Picture picture = loadRed(width, height, 0xffffff, false);
    // "%d" would be a frame number to ImageMagick, "%2" a place holder to arg().
    ASSERT_TRUE(QDir(dir_.path()).mkdir("in %2"));
    // Each name is saved and loaded back; the percent forms, brackets, blank, ampersand and
    // non-ASCII letters must reach the file system unchanged.
    for (const QString name : {"b%d.png", "c%03d.jpg", "%1 %2 %3.gif", "in %2/x%3.png", "t[1].png",
                               "with blank.png", "a&b.tif", "été.png"}) {
        SCOPED_TRACE(name.toStdString());
        const QString file = path(name);
        ASSERT_TRUE(PictureBoxToFile(picture, file, 90));
        EXPECT_TRUE(QFileInfo::exists(file));
        int32_t w = -1;
        int32_t h = -1;
        const auto back = LoadPictureGdiPlus(machine_.prompt, file, w, h, 0xffffff, false);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(w, 64);
        EXPECT_EQ(h, 32);
        const Rgb red = pixel(*back, 10, 10); // JPEG is near, not exact
        EXPECT_GE(red[0], 250);
        EXPECT_LE(std::max(red[1], red[2]), 5);
    }
    // Nothing else was written: no expanded names, no scratch files.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), 1 + 7);
    // Seven of the eight names sit in the top folder beside red.png; the eighth is the only file
    // in the "in %2" subfolder.
    EXPECT_EQ(QDir(path("in %2")).entryList(QDir::Files), QStringList{"x%3.png"});
    // None of these loads showed a message.
    EXPECT_TRUE(machine_.prompt.shown.empty());
}

TEST_F(PictureFiles, ReplacesAnEarlierFile)
{
    int32_t width = -1;
    int32_t height = -1;
    const Picture picture = loadRed(width, height, 0xffffff, false);
    QFile f(path("tile.png"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
    f.close();
    // The earlier bytes are not an image, so identify reading PNG 64x32 shows the file was
    // replaced as a whole.
    ASSERT_TRUE(PictureBoxToFile(picture, path("tile.png"), 100));
    EXPECT_EQ(identify("%m %wx%h", path("tile.png")), "PNG 64x32");
}

} // namespace
} // namespace zr
