#include "imagery/WorldFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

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

// A source image spelt .jpeg or .tiff takes the world file users give it;
// other extensions go by the table above.
TEST(ImageWorldFileExtension, LongSpellingsTakeTheUsualWorldFile)
{
    const std::pair<const char*, const char*> cases[] = {
        {"jpeg", "jgw"}, {"JPEG", "jgw"}, {"tiff", "tfw"}, {"Tiff", "tfw"}, {"jpg", "jgw"},
        {"tif", "tfw"},  {"png", "pgw"},  {"sid", "sdw"},  {"zmr", ""},    {"jpe", ""},
        {".jpeg", ""},   {"", ""},
    };
    for (auto [ext, want] : cases)
        EXPECT_EQ(ImageWorldFileExtension(QString::fromLatin1(ext)), QString::fromLatin1(want)) << ext;
    QTemporaryDir tmp;
    Write(tmp.filePath(QStringLiteral("photo.JGW")), "x");
    EXPECT_EQ(FindWorldFile(tmp.path(), QStringLiteral("photo"), QStringLiteral("jpeg")),
              tmp.filePath(QStringLiteral("photo.JGW")));
    EXPECT_EQ(WorldFilePath(QStringLiteral("/maps"), QStringLiteral("scan"), QStringLiteral("TIFF")),
              QStringLiteral("/maps/scan.tfw"));
}

TEST(ReadWorldFile, AnyLineEndKeepsTheTrimmedText)
{
    QTemporaryDir tmp;
    const char* endings[] = {"\r\n", "\n", "\r"};
    for (const char* eol : endings) {
        const QString path = tmp.filePath(QStringLiteral("a.jgw"));
        const QByteArray lines[] = {"0.000244140625", "0", "0.0", "-0.000244140625", " \t -117.250000000", "34.5000 "};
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
        // Trailing zeros stay; blanks go, so nothing but the number reaches the KML.
        EXPECT_EQ(r.file->westText(), QStringLiteral("-117.250000000"));
        EXPECT_EQ(r.file->northText(), QStringLiteral("34.5000"));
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

QStringList Six(const QString& a, const QString& e, const QString& c, const QString& f)
{
    return {a, QStringLiteral("0"), QStringLiteral("0"), e, c, f};
}

TEST(ParseWorldFile, EachLineMustBeWhollyANumber)
{
    struct Case {
        QStringList lines;
        const char* error; // "" when the file is taken
    } cases[] = {
        {Six("1", "-1", "10", "50"), ""},
        {Six("1", "-1", "\t10 \r", " 50\n"), ""},
        {Six("1", "-1", "+10", "5e1"), ""},
        {{"1", "0", "0", "-1"}, "it holds only 4 of its six numbers"},
        {{}, "it holds no number"},
        {{"", "  "}, "it holds no number"},
        {Six("1", "-1", "abc", "5"), "line 5 reads \"abc\", which is not a number"},
        // A comma is not a decimal point, whatever the locale says.
        {Six("1", "-1", "12,5", "5"), "line 5 reads \"12,5\", which is not a number"},
        {Six("1", "-1", "nan", "5"), "line 5 reads \"nan\", which is not a number"},
        // Nor does a pixel size become NaN, infinite or a zero by underflow:
        // the box test after it takes finite numbers.
        {Six("NaN", "-1", "10", "50"), "line 1 reads \"NaN\", which is not a number"},
        {Six("1", "-inf", "10", "50"), "line 4 reads \"-inf\", which is not a number"},
        {Six("1", "-1e-400", "10", "50"), "line 4 reads \"-1e-400\", which is not a number"},
        {Six("1", "-1", "+-10", "5"), "line 5 reads \"+-10\", which is not a number"},
        // Only blanks, CR and LF are trimmed: other white space would reach the KML.
        {Six("1", "-1", "\v10", "5"), "line 5 reads \"\\x0b10\", which is not a number"},
        {Six("1", "-1", "10", "5\f"), "line 6 reads \"5\\x0c\", which is not a number"},
        {Six("1", "-1", QStringLiteral("\u00a010"), "5"), "line 5 reads \"\u00a010\", which is not a number"},
        {Six("1", "-1", QString(5000, QLatin1Char('x')), "5"),
         "line 5 reads \"xxxxxxxxxxxxxxxxxxxxxxxx...\", which is not a number"},
        // East and south would overflow to infinity and print as 0.
        {Six("1e305", "-1", "10", "50"), "its pixel width (line 1) gives the image no finite extent"},
        {Six("1", "-1e305", "10", "50"), "its pixel height (line 4) gives the image no finite extent"},
        {Six("1e-3", "-1e-3", "1e308", "50"), "its pixel width (line 1) gives the image no finite extent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.join(QLatin1Char('|')).left(60).toStdString());
        const WorldFileRead r = ParseWorldFile(c.lines);
        EXPECT_EQ(r.error.toStdString(), c.error);
        EXPECT_EQ(r.file.has_value(), *c.error == 0);
        EXPECT_FALSE(r.failure);
    }
}

// Only the first few KiB are read; a line that does not end within them is
// refused, never taken as a number that was cut short.
TEST(ParseWorldFileBytes, AFileLongerThanWhatIsReadNeedsItsSixLinesFirst)
{
    const QByteArray six = "1\r\n0\r\n0\r\n-1\r\n10\r\n50\r\n";
    struct Case {
        const char* name;
        QByteArray head;
        bool cut;
        const char* error;
    } cases[] = {
        {"six lines then more", six + QByteArray(4000, '#'), true, ""},
        {"sixth line cut", QByteArray("1\r\n0\r\n0\r\n-1\r\n10\r\n50.12"), true,
         "line 6 does not end within the first 4096 bytes of the file (\"50.12\")"},
        {"cut between CR and LF", QByteArray("1\r\n0\r\n0\r\n-1\r\n10\r"), true,
         "line 6 does not end within the first 4096 bytes of the file (\"\")"},
        {"digits only", QByteArray(4096, '7'), true,
         "line 1 does not end within the first 4096 bytes of the file (\"777777777777777777777777...\")"},
        {"the same, whole", QByteArray("1\r\n0\r\n0\r\n-1\r\n10\r\n50.12"), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WorldFileRead r = ParseWorldFileBytes(c.head, c.cut);
        EXPECT_EQ(r.error.toStdString(), c.error);
        EXPECT_EQ(r.file.has_value(), *c.error == 0);
    }
}

// A world file that is there but cannot be read gives the failure policy its
// number and description; the clause stays for callers that only refuse.
TEST(ReadWorldFile, PresentButUnreadableGivesNumberAndDescription)
{
    QTemporaryDir tmp;
    const QString fifo = tmp.filePath(QStringLiteral("pipe.jgw"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString device = tmp.filePath(QStringLiteral("zero.jgw"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    const QString folder = tmp.filePath(QStringLiteral("folder.jgw"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString missing = tmp.filePath(QStringLiteral("missing.jgw"));

    const struct {
        QString path;
        int number;
        QString description;
    } cases[] = {
        // Neither waits for a writer nor reads without end.
        {fifo, 57, QStringLiteral("Device I/O error: ") + fifo + QStringLiteral(" is not a regular file")},
        {device, 57, QStringLiteral("Device I/O error: ") + device + QStringLiteral(" is not a regular file")},
        {folder, 57, QStringLiteral("Device I/O error: ") + folder + QStringLiteral(" is not a regular file")},
        {missing, 53, QStringLiteral("File not found: ") + missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const WorldFileRead r = ReadWorldFile(c.path);
        EXPECT_FALSE(r.file);
        ASSERT_TRUE(r.failure);
        EXPECT_EQ(r.failure->number, c.number);
        EXPECT_EQ(r.failure->description, c.description);
    }
}

TEST(ReadWorldFile, ReadsOnlyTheStartOfALongFile)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("long.jgw"));
    Write(path, "1\n0\n0\n-1\n10\n50\n" + QByteArray(1 << 20, '\n') + "trailing text");
    const WorldFileRead r = ReadWorldFile(path);
    ASSERT_TRUE(r.file) << r.error.toStdString();
    EXPECT_EQ(r.file->C(), 10);

    const QString digits = tmp.filePath(QStringLiteral("digits.jgw"));
    Write(digits, QByteArray(10 << 20, '9'));
    const WorldFileRead d = ReadWorldFile(digits);
    EXPECT_FALSE(d.file);
    EXPECT_FALSE(d.failure);
    EXPECT_EQ(d.error.toStdString(),
              "line 1 does not end within the first 4096 bytes of the file (\"999999999999999999999999...\")");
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
    // A FIFO is present, so it is reported as unreadable rather than missing;
    // a folder of the name is not a world file.
    ASSERT_EQ(mkfifo(QFile::encodeName(tmp.filePath(QStringLiteral("Pipe.PGW"))).constData(), 0644), 0);
    EXPECT_EQ(FindWorldFile(tmp.path(), QStringLiteral("Pipe"), QStringLiteral("png")),
              tmp.filePath(QStringLiteral("Pipe.PGW")));
    ASSERT_TRUE(QDir().mkdir(tmp.filePath(QStringLiteral("Dir.gfw"))));
    EXPECT_EQ(FindWorldFile(tmp.path(), QStringLiteral("Dir"), QStringLiteral("gif")), QString());
    // An unknown extension has no world file, even when "Tile." exists.
    Write(tmp.filePath(QStringLiteral("Tile.")), "x");
    EXPECT_EQ(FindWorldFile(tmp.path(), QStringLiteral("Tile"), QStringLiteral("img")), QString());
    EXPECT_EQ(WorldFilePath(tmp.path(), QStringLiteral("Tile"), QStringLiteral("img")),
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

// Beyond its reference point, the whole box the world file gives the image
// must be a place on the globe.
TEST(WorldFileBoxFault, TheWholeBoxLiesOnTheGlobe)
{
    const struct {
        const char* name;
        QStringList lines;
        int64_t rows;
        const char* fault; // "" when the box is on the globe
    } cases[] = {
        {"north-up box", Six("0.0001", "-0.0001", "10", "50"), 1024, ""},
        {"pixel width 0", Six("0", "-0.0001", "10", "50"), 1024, "its line 1, the pixel width, is 0"},
        {"pixel width -0", Six("-0.0", "-0.0001", "10", "50"), 1024, "its line 1, the pixel width, is 0"},
        {"pixel height 0", Six("0.0001", "0", "10", "50"), 1024, "its line 4, the pixel height, is 0"},
        {"south above north", Six("0.2", "0.2", "10", "-30"), 100,
         "its line 4, the pixel height, is 0.2; it must be negative, so that the north edge (line 6) lies above "
         "the south edge"},
        // Quoted as the file writes it, as the KML would keep it.
        {"north past 90", Six("0.2", "-0.2", "10", "90.50"), 1,
         "its line 6, the north edge, lies at latitude 90.50, beyond 90"},
        {"north past -90", Six("0.2", "-0.2", "10", "-95"), 1,
         "its line 6, the north edge, lies at latitude -95, beyond -90"},
        {"tall image from 80 N", Six("0.2", "-0.2", "10", "80"), 1024,
         "the south edge of the image's 1024 pixel rows lies at latitude -124.8, beyond -90"},
        {"south edge exactly -90", Six("0.5", "-0.5", "10", "38"), 256, ""},
        {"one row more", Six("0.5", "-0.5", "10", "38"), 257,
         "the south edge of the image's 257 pixel rows lies at latitude -90.5, beyond -90"},
        // 10.1 - 1001 * 0.1 is -90.00000000000001 in doubles, and -90 in the KML.
        {"float noise at the pole", Six("0.1", "-0.1", "10", "10.1"), 1001, ""},
        {"a step past the pole", Six("0.0000000002", "-0.0000000002", "10", "-89.9999999999"), 1,
         "the south edge of the image's 1 pixel row lies at latitude -90.0000000001, beyond -90"},
        {"one pixel down to the pole", Six("0.1", "-0.1", "10", "-89.9"), 1, ""},
        {"one pixel from the north pole", Six("1", "-1", "-180", "90"), 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WorldFileRead r = ParseWorldFile(c.lines);
        ASSERT_TRUE(r.file) << r.error.toStdString();
        EXPECT_EQ(WorldFileBoxFault(*r.file, c.rows).value_or(QString()).toStdString(), c.fault);
    }
}

} // namespace
} // namespace zr
