// The JPEG row reader against ImageMagick's own reading of the same files:
// the same pixels, row for row, for the colour JPEGs it takes; the others
// left to ImageMagick; damaged data ends the rows where libjpeg noticed it.
#include "kml_pyramid_fixture.h"
#include "platform/Magick.h"
#include "support/FileHashes.h"
#include "tiling/sources/JpegRowReader.h"

#include <Magick++.h>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace zr {
namespace {

using namespace zr::test;

// ImageMagick's 16-bit red, green and blue of every pixel, row by row.
std::vector<uint16_t> MagickPixels(const QString& path, size_t& width, size_t& height)
{
    Magick::Image image;
    image.quiet(true);
    try {
        image.read(path.toStdString());
    } catch (const Magick::Warning&) {
    }
    width = image.columns();
    height = image.rows();
    std::vector<uint16_t> rgb(width * height * 3);
    image.write(0, 0, width, height, "RGB", Magick::ShortPixel, rgb.data());
    return rgb;
}

struct Opened {
    FILE* file = nullptr;
    std::unique_ptr<JpegRowReader> reader;
    ~Opened()
    {
        reader.reset();
        if (file)
            std::fclose(file);
    }
};

void Open(const QString& path, Opened& o)
{
    o.file = std::fopen(QFile::encodeName(path).constData(), "rb");
    ASSERT_NE(o.file, nullptr);
    o.reader = JpegRowReader::Open(o.file, size_t(1) << 30);
}

TEST(JpegRowReader, ReadsTheColourJpegsAsImageMagickDoes)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        QStringList options; // how ImageMagick writes it
        bool taken;
    } cases[] = {
        {"baseline 4:2:0", {"-quality", "85"}, true},
        {"baseline 4:4:4", {"-sampling-factor", "1x1", "-quality", "95"}, true},
        {"4:2:2 of an odd size", {"-sampling-factor", "2x1", "-crop", "999x517+0+0", "+repage"}, true},
        {"progressive", {"-interlace", "plane", "-quality", "80"}, true},
        {"grey: a colour map to ImageMagick", {"-colorspace", "gray"}, false},
        {"CMYK", {"-colorspace", "cmyk"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name).replace(' ', '_') + ".jpg");
        ASSERT_TRUE(MagickConvert(QStringList{"-size", "1024x640", "plasma:"} + c.options + QStringList{path}).ok);
        Opened o;
        Open(path, o);
        ASSERT_EQ(bool(o.reader), c.taken);
        if (!o.reader)
            continue;
        size_t width = 0, height = 0;
        const std::vector<uint16_t> want = MagickPixels(path, width, height);
        ASSERT_EQ(o.reader->width(), width);
        ASSERT_EQ(o.reader->height(), height);
        EXPECT_FALSE(o.reader->alpha());
        std::vector<uint16_t> rgba(width * 4);
        for (size_t y = 0; y < height; ++y) {
            ASSERT_TRUE(o.reader->next(rgba.data())) << "row " << y << ": " << o.reader->error().toStdString();
            for (size_t x = 0; x < width; ++x) {
                const uint16_t* m = &want[(y * width + x) * 3];
                ASSERT_TRUE(rgba[x * 4] == m[0] && rgba[x * 4 + 1] == m[1] && rgba[x * 4 + 2] == m[2]
                            && rgba[x * 4 + 3] == 65535)
                    << "pixel " << x << "," << y;
            }
        }
    }
}

// A file cut short: the rows before the gap are the image's, the rows from
// the one libjpeg made up on are refused with its words, and so is every
// later one. A file that is no JPEG, or would take more memory than it may,
// is not taken.
TEST(JpegRowReader, RowsEndWhereTheDataEnds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cut.jpg");
    ASSERT_TRUE(MagickConvert({"-size", "512x512", "plasma:", "-quality", "90", path}).ok);
    size_t width = 0, height = 0;
    const std::vector<uint16_t> whole = MagickPixels(path, width, height);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(f.size() / 2));
    f.close();

    Opened o;
    Open(path, o);
    ASSERT_TRUE(o.reader);
    std::vector<uint16_t> rgba(512 * 4);
    uint32_t rows = 0;
    while (rows < o.reader->height() && o.reader->next(rgba.data())) {
        for (size_t x = 0; x < width; ++x)
            ASSERT_EQ(rgba[x * 4 + 1], whole[(rows * width + x) * 3 + 1]) << "pixel " << x << "," << rows;
        ++rows;
    }
    EXPECT_GT(rows, 0u);
    EXPECT_LT(rows, 512u);
    EXPECT_TRUE(o.reader->error().contains("Premature end of JPEG file")) << o.reader->error().toStdString();
    EXPECT_FALSE(o.reader->next(rgba.data()));

    // A progressive file holds every coefficient: past the memory it may
    // have, it is not taken.
    const QString progressive = dir.filePath("progressive.jpg");
    ASSERT_TRUE(MagickConvert({"-size", "512x512", "plasma:", "-interlace", "plane", progressive}).ok);
    Opened small;
    small.file = std::fopen(QFile::encodeName(progressive).constData(), "rb");
    ASSERT_NE(small.file, nullptr);
    small.reader = JpegRowReader::Open(small.file, 256 << 10);
    EXPECT_FALSE(small.reader);

    QFile text(dir.filePath("not.jpg"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("\xff\xd8\xff not a JPEG after all");
    text.close();
    Opened none;
    Open(text.fileName(), none);
    EXPECT_FALSE(none.reader);
}

// The reader's judgement of a whole read: every row, then the data up to
// the end marker; "not taken" when it leaves the file to ImageMagick.
QString ReaderVerdict(const QString& path)
{
    Opened o;
    Open(path, o);
    if (!o.reader)
        return QStringLiteral("not taken");
    std::vector<uint16_t> rgba(size_t(o.reader->width()) * 4);
    for (uint32_t y = 0; y < o.reader->height(); ++y) {
        if (!o.reader->next(rgba.data()))
            return QStringLiteral("damaged: ") + o.reader->error();
    }
    return o.reader->finish() ? QStringLiteral("whole") : QStringLiteral("damaged: ") + o.reader->error();
}

// ImageMagick's judgement of the same read: its first words about the data
// (the file's name after them left out), and their severity.
QString MagickVerdict(const QString& path, int& severity)
{
    const MagickResult r = MagickConvert({path, "null:"});
    severity = r.severity;
    return r.severity == 0 ? QStringLiteral("whole")
                           : QStringLiteral("damaged: ") + r.reason.section(QStringLiteral(" `"), 0, 0);
}

// Damage at the end of the data, which libjpeg finds only when the read
// goes on past the last row: the row reader judges it as ImageMagick's read
// does, with the same words. A progressive file's damage is found before its
// first row, where the reader leaves the file to ImageMagick.
TEST(JpegRowReader, DamageAtTheEndIsJudgedAsImageMagickJudgesIt)
{
    QTemporaryDir dir;
    QByteArray junk(200, 0);
    for (int i = 0; i < junk.size(); ++i)
        junk[i] = char(i + 1);
    const auto withoutEnd = [](const QByteArray& b) { return b.left(b.size() - 2); };
    const struct {
        const char* name;
        std::function<void(const QString& path)> damage;
        bool damaged;
    } kinds[] = {
        {"cut short", [](const QString& p) { CutShort(p); }, true},
        {"stray bytes before the end marker", [](const QString& p) { StrayBytesBeforeEnd(p); }, true},
        {"no end marker", [&](const QString& p) { WriteBytes(p, withoutEnd(ReadBytes(p))); }, true},
        {"garbage in place of the end marker", [&](const QString& p) { WriteBytes(p, withoutEnd(ReadBytes(p)) + junk); },
         true},
        // libjpeg stops with an error there, which ImageMagick reports as a
        // warning once the rows are all in.
        {"a second frame header after the last scan",
         [&](const QString& p) {
             const QByteArray sof("\xff\xc0\x00\x0b\x08\x00\x10\x00\x10\x01\x01\x11\x00", 13);
             WriteBytes(p, withoutEnd(ReadBytes(p)) + sof + "\xff\xd9");
         },
         true},
        // Nothing reads past the end marker.
        {"bytes after the end marker", [&](const QString& p) { WriteBytes(p, ReadBytes(p) + junk); }, false},
    };
    for (const auto& kind : kinds) {
        for (const bool progressive : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (progressive ? ", progressive" : ", baseline"));
            const QString path = dir.filePath("damaged.jpg");
            ASSERT_TRUE(MagickConvert(QStringList{"-seed", "3", "-size", "512x384", "plasma:", "-quality", "90"}
                                      + (progressive ? QStringList{"-interlace", "plane"} : QStringList{})
                                      + QStringList{path})
                            .ok);
            kind.damage(path);
            int severity = 0;
            const QString magick = MagickVerdict(path, severity);
            EXPECT_EQ(magick.startsWith("damaged: "), kind.damaged) << magick.toStdString();
            const QString reader = ReaderVerdict(path);
            if (progressive && kind.damaged) {
                EXPECT_EQ(reader.toStdString(), "not taken");
            } else {
                EXPECT_EQ(reader.toStdString(), magick.toStdString());
                // A warning, as the cut reports the reader's: the rows were all made.
                EXPECT_EQ(severity, kind.damaged ? 325 : 0);
            }
        }
    }
}

// A few stray bytes before the end marker: libjpeg's decoder may take them
// in as the last bits of the scan, by how far it had read ahead. The reader
// takes its input as ImageMagick does, so the same ones pass unnoticed.
TEST(JpegRowReader, AFewStrayBytesPassAsTheyPassImageMagick)
{
    QTemporaryDir dir;
    const QString clean = dir.filePath("clean.jpg");
    const QString path = dir.filePath("stray.jpg");
    QStringList seen;
    for (const char* quality : {"90", "75"}) {
        ASSERT_TRUE(MagickConvert({"-seed", "3", "-size", "512x384", "plasma:", "-quality", quality, clean}).ok);
        const QByteArray bytes = ReadBytes(clean);
        for (int count = 1; count <= 8; ++count) {
            SCOPED_TRACE(testing::Message() << "quality " << quality << ", " << count << " stray bytes");
            WriteBytes(path, bytes.left(bytes.size() - 2) + QByteArray(count, '\x07') + "\xff\xd9");
            int severity = 0;
            const QString magick = MagickVerdict(path, severity);
            EXPECT_EQ(ReaderVerdict(path).toStdString(), magick.toStdString());
            seen << magick.left(5);
        }
    }
    // Some pass and some do not: the cases hold what they are about.
    EXPECT_TRUE(seen.contains("whole") && seen.contains("damag")) << seen.join(",").toStdString();
}

} // namespace
} // namespace zr
