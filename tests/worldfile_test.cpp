#include "imagery/WorldFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zr {
namespace {

void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(getworldfile, SevenKnownExtensionsInAnyCase)
{
    const std::pair<const char*, const char*> cases[] = {
        {"jpg", "jgw"}, {"tif", "tfw"}, {"TIF", "tfw"}, {"Tif", "tfw"}, {"gif", "gfw"},
        {"png", "pgw"}, {"jp2", "j2w"}, {"bmp", "bpw"}, {"SID", "sdw"},
        {"tiff", ""},   {"jpeg", ""},   {".jpg", ""},   {"", ""},       {"img", ""},
    };
    for (auto [ext, want] : cases)
        EXPECT_EQ(getworldfile(QString::fromLatin1(ext)), QString::fromLatin1(want)) << ext;
}

TEST(ReadWorldFile, AnyLineEndKeepsTheTextAsRead)
{
    QTemporaryDir tmp;
    const char* endings[] = {"\r\n", "\n", "\r"};
    for (const char* eol : endings) {
        const QString path = tmp.filePath(QStringLiteral("a.jgw"));
        const QByteArray lines[] = {"0.000244140625", "0", "0.0", "-0.000244140625", "  -117.250000000", "34.5000 "};
        QByteArray bytes;
        for (const QByteArray& l : lines)
            bytes += l + eol;
        bytes += QByteArray(eol) + eol; // blank padding after the six lines
        Write(path, bytes);
        const WorldFileRead r = ReadWorldFile(path);
        ASSERT_TRUE(r.file) << r.error.toStdString();
        EXPECT_EQ(r.file->A(), 0.000244140625);
        EXPECT_EQ(r.file->E(), -0.000244140625);
        EXPECT_EQ(r.file->C(), -117.25);
        EXPECT_EQ(r.file->F(), 34.5);
        EXPECT_EQ(r.file->westText(), QStringLiteral("  -117.250000000"));
        EXPECT_EQ(r.file->northText(), QStringLiteral("34.5000 "));
    }
}

TEST(ParseWorldFile, ReadsTheFirstSixNumbersOnly)
{
    // Lines after the sixth are ignored, whatever they hold; blank lines
    // (doubled line ends) carry nothing.
    const WorldFileRead r = ParseWorldFile({"1", "", "2", "3", "4", "5", "6", "not a number", "8"});
    ASSERT_TRUE(r.file) << r.error.toStdString();
    EXPECT_EQ(r.file->value, (std::array<double, 6>{1, 2, 3, 4, 5, 6}));
}

TEST(ParseWorldFile, RefusesFewerThanSixNumbers)
{
    struct Case {
        QStringList lines;
        const char* error;
    } cases[] = {
        {{"1", "0", "0", "-1"}, "it holds only 4 of its six numbers"},
        {{}, "it holds no number"},
        {{"", "  "}, "it holds no number"},
        {{"1", "0", "0", "-1", "abc", "5"}, "line 5 reads \"abc\", which is not a number"},
        // A comma is not a decimal point, whatever the locale says.
        {{"1", "0", "0", "-1", "12,5", "5"}, "line 5 reads \"12,5\", which is not a number"},
        {{"1", "0", "0", "-1", "nan", "5"}, "line 5 reads \"nan\", which is not a number"},
    };
    for (const Case& c : cases) {
        const WorldFileRead r = ParseWorldFile(c.lines);
        EXPECT_FALSE(r.file) << c.error;
        EXPECT_EQ(r.error.toStdString(), c.error);
    }
}

TEST(ReadWorldFile, UnreadableFileIsRefused)
{
    QTemporaryDir tmp;
    const WorldFileRead r = ReadWorldFile(tmp.filePath(QStringLiteral("missing.jgw")));
    EXPECT_FALSE(r.file);
    EXPECT_EQ(r.error, QStringLiteral("it cannot be read"));
}

TEST(FindWorldFile, NameMatchedWithoutRegardToCaseExactPreferred)
{
    QTemporaryDir tmp;
    Write(tmp.filePath(QStringLiteral("Tile.JGW")), "x");
    EXPECT_EQ(FindWorldFile(tmp.path(), QStringLiteral("Tile"), QStringLiteral("JPG")),
              tmp.filePath(QStringLiteral("Tile.JGW")));
    Write(tmp.filePath(QStringLiteral("Tile.jgw")), "x");
    EXPECT_EQ(FindWorldFile(tmp.path(), QStringLiteral("Tile"), QStringLiteral("jpg")),
              tmp.filePath(QStringLiteral("Tile.jgw")));
    // An unknown extension has no world file, even when "Tile." exists.
    Write(tmp.filePath(QStringLiteral("Tile.")), "x");
    EXPECT_EQ(FindWorldFile(tmp.path(), QStringLiteral("Tile"), QStringLiteral("tiff")), QString());
    EXPECT_EQ(WorldFilePath(tmp.path(), QStringLiteral("Tile"), QStringLiteral("tiff")),
              tmp.filePath(QStringLiteral("Tile.")));
    EXPECT_EQ(WorldFilePath(QStringLiteral("/maps"), QStringLiteral("photo"), QStringLiteral("TIF")),
              QStringLiteral("/maps/photo.tfw"));
}

TEST(Wgs84RangeTest, LimitsPassBeyondThemIsRefused)
{
    const struct {
        double c, f;
        bool pass;
    } cases[] = {
        {180, 90, true},       {-180, -90, true},   {0, 0, true},          {-117.25, 34.5, true},
        {180.000001, 0, false}, {0, -90.5, false},  {-180.5, 10, false},   {10, 90.0001, false},
        {500000, 4100000, false}, // a projected world file, in metres
    };
    for (const auto& c : cases)
        EXPECT_EQ(Wgs84RangeTest(c.c, c.f), c.pass) << c.c << " " << c.f;
}

} // namespace
} // namespace zr
