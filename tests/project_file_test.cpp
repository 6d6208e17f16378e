// The .zmr project file: written byte for byte against hand-made files,
// read back, and the lines a reader must refuse.
#include "shell/ProjectFile.h"
#include "support/CutProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <climits>

namespace zr {
namespace {

using zr::test::BytesReadSoFar;

// Resolves the hand-made project files against the directory named in __FILE__, so the tests find
// data/project/ whatever directory they are run from.
QString GoldenPath(const QString& name)
{
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/data/project/") + name;
}

// Returns an empty array when the file cannot be opened; the golden test then stops at
// ASSERT_FALSE(golden.isEmpty()) instead of comparing against nothing.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Ends every line, the last one included, with CR LF, which is how the golden files are laid out:
// {"a", "b"} gives "a\r\nb\r\n".
QByteArray Joined(const QStringList& lines)
{
    QByteArray out;
    for (const QString& line : lines)
        out += line.toUtf8() + "\r\n";
    return out;
}

ProjectFileData SingleImage()
{
    ProjectFileData d;
    d.Projectimage = "/maps/north/area.jpg";
    d.Check5 = 1;
    d.pathtogoogle = "/opt/google/earth/pro/google-earth-pro";
    d.kmlpath = "/maps/north";
    d.Check3 = 1;
    d.Text11 = "http://localhost/tiles";
    d.projname = "Default";
    d.Label1 = "2048";
    d.Label2 = "2048";
    d.Label3 = "24";
    d.Label4 = "72";
    d.Combo1 = "256x256";
    d.Combo2 = "PNG";
    d.Check4 = 1;
    d.Label25 = 255;
    d.Combo4 = "HIGH";
    d.projdir = "/maps/north";
    d.imagename = "area";
    d.Combo5 = "90";
    return d;
}

// An image-pair project: Check1 and Check6 are set, List1 holds the two images and List3 holds
// their folders in the same order.
ProjectFileData Pair()
{
    ProjectFileData d;
    d.Projectimage = "/maps/lo/low.jpg";
    d.pathtogoogle = "/opt/google/earth/pro/google-earth-pro";
    d.kmlpath = "/maps/lo";
    d.Text11 = "http://localhost/tiles";
    d.projname = "Pair";
    d.Label1 = "1024";
    d.Label2 = "1024";
    d.Label3 = "24";
    d.Label4 = "96";
    d.Combo1 = "512x512";
    d.Combo2 = "JPG";
    d.Combo4 = "LOW";
    d.projdir = "/maps/lo";
    d.imagename = "low";
    d.Check1 = 1;
    d.Check6 = 1;
    d.List1 = QStringList{"/maps/hi/high.jpg", "/maps/lo/low.jpg"};
    d.List3 = QStringList{"/maps/hi", "/maps/lo"};
    d.Combo5 = "75";
    return d;
}

// A folder-list project: Check2 is set and List2 holds two folders. tilesdirr is also set, but the
// golden test expects it to read back empty.
ProjectFileData FolderList()
{
    ProjectFileData d;
    d.Projectimage = "/maps/old/x.jpg";
    d.Check2 = 1;
    d.tilesdirr = "/maps/b";
    d.List2 = QStringList{"/maps/a", "/maps/b"};
    d.pathtogoogle = "/opt/google/earth/pro/google-earth-pro";
    d.kmlpath = "/maps";
    d.Check3 = 1;
    d.Text11 = "http://example.org/t/";
    d.projname = "Regions";
    d.Combo1 = "256x256";
    d.Combo2 = "GIF";
    d.Label25 = 0xFF0000; // pure blue
    d.Combo4 = "LOW";
    d.Level4096Path = "/maps/b";
    d.Combo5 = "100";
    return d;
}

// Pairs a golden file with a function that builds the data it must hold; each case calls the
// function, so it gets its own fresh value.
struct GoldenCase {
    const char* file;
    ProjectFileData (*data)();
};

class ProjectGolden : public ::testing::TestWithParam<GoldenCase> {};

// Three checks in order: the data passes ProjectFileRefusal, its written lines equal the golden
// bytes exactly, and parsing those bytes gives the header, 31 lines and the same data.
TEST_P(ProjectGolden, WrittenByteForByteAndReadBack)
{
    const GoldenCase c = GetParam();
    const ProjectFileData written = c.data();
    EXPECT_FALSE(ProjectFileRefusal(written).has_value());
    const QByteArray golden = ReadAll(GoldenPath(c.file));
    ASSERT_FALSE(golden.isEmpty());
    EXPECT_EQ(Joined(ProjectFileLines(written)).toStdString(), golden.toStdString());

    const ProjectRead read = ParseProjectFile(golden);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    EXPECT_TRUE(read.hasHeader);
    EXPECT_EQ(read.lines.size(), 31);
    ProjectFileData expected = written;
    // A folder-list project names its folders in the list alone.
    if (written.Check2 == 1)
        expected.tilesdirr.clear();
    EXPECT_EQ(read.data, expected);
}

// The name generator uses each golden file's base name, so the instances show up as single, pair
// and folders.
INSTANTIATE_TEST_SUITE_P(Files, ProjectGolden,
                         ::testing::Values(GoldenCase{"single.zmr", &SingleImage}, GoldenCase{"pair.zmr", &Pair},
                                           GoldenCase{"folders.zmr", &FolderList}),
                         [](const auto& info) { return QFileInfo(info.param.file).baseName().toStdString(); });

// A value of zero or more gets a blank on each side. A negative value gets only the trailing
// blank, because its minus sign takes the leading blank's place: 255 gives " 255 " and -5 gives
// "-5 ".
TEST(ProjectFile, NumbersArePrintedBetweenBlanks)
{
    const struct {
        long long value;
        const char* text;
    } cases[] = {{0, " 0 "}, {1, " 1 "}, {255, " 255 "}, {16777215, " 16777215 "}, {-5, "-5 "}};
    for (const auto& c : cases)
        EXPECT_EQ(PrintNumber(c.value), QString::fromLatin1(c.text)) << c.value;
}

// Items are the pieces before each comma, with their blanks kept. commaTerminated is true whenever
// the line holds a comma, so "A,B" counts as a list and loses "B". A line with no comma gives one
// trimmed item, or none if it is blank. "," gives one empty item.
TEST(ProjectFile, ListLinesSplitAtEveryComma)
{
    const struct {
        const char* line;
        QStringList items;
        bool comma;
    } cases[] = {
        {"A,B,", {"A", "B"}, true},
        {"A,B", {"A"}, true},          // text after the last comma is dropped
        {"  A  ", {"A"}, false},       // no comma: one trimmed item
        {"   ", {}, false},
        {"", {}, false},
        {" A ,B, ", {" A ", "B"}, true}, // items keep their blanks
        {",", {""}, true},
    };
    for (const auto& c : cases) {
        const ListLine l = ReadListLine(QString::fromLatin1(c.line));
        EXPECT_EQ(l.items, c.items) << c.line;
        EXPECT_EQ(l.commaTerminated, c.comma) << c.line;
    }
}

// A check box line reads as 0 when empty and takes a leading number, so "1abc" gives 1 and "0.6"
// rounds to 1. Text with no number and values outside 0 and 1, such as "2", "-1" and "1e3", are
// refused.
TEST(ProjectFile, CheckBoxAndColourLines)
{
    const struct {
        const char* line;
        std::optional<int> value;
    } checks[] = {{" 1 ", 1}, {"0", 0}, {"", 0}, {"1abc", 1}, {"0.6", 1}, {"+0", 0},
                  {"abc", std::nullopt}, {"2", std::nullopt}, {"-1", std::nullopt}, {"1e3", std::nullopt}};
    for (const auto& c : checks)
        EXPECT_EQ(CheckBoxValue(QString::fromLatin1(c.line)), c.value) << c.line;

    // Colours run from 0 to 16777215. The reader is stricter than for check boxes: "2.5" drops its
    // fraction to 2, while trailing letters ("255x") and an empty line are refused.
    const struct {
        const char* line;
        std::optional<uint32_t> value;
    } colours[] = {{" 255 ", 255u},         {"16777215", 16777215u}, {"0", 0u},
                   {"2.5", 2u},             {"16777216", std::nullopt}, {"-1", std::nullopt},
                   {"red", std::nullopt},   {"", std::nullopt},     {"255x", std::nullopt}};
    for (const auto& c : colours)
        EXPECT_EQ(ColourValue(QString::fromLatin1(c.line)), c.value) << c.line;
}

// Each case spoils one field of SingleImage. A comma in a list item or a line break in any value
// would read back as different items or lines. The refusal must name the field and end with the
// not-saved sentence.
TEST(ProjectFile, ValuesThatWouldReadBackChangedAreRefused)
{
    const struct {
        const char* what;
        void (*change)(ProjectFileData&);
        const char* mentions;
    } cases[] = {
        {"comma in a folder", [](ProjectFileData& d) { d.List2 << "/maps/a,b"; }, "\"/maps/a,b\" of the list of tiles folders holds a comma"},
        {"line break in a pair image", [](ProjectFileData& d) { d.List1 << "/maps/x\ny.jpg"; }, "of the image pair holds a line break"},
        {"comma in a pair folder", [](ProjectFileData& d) { d.List3 << "/maps/x,y"; }, "of the folders of the image pair holds a comma"},
        {"line break in a path", [](ProjectFileData& d) { d.kmlpath = "/maps/a\rb"; }, "The path to the output KML file"},
        {"blank at the end of the name", [](ProjectFileData& d) { d.projname = "Default "; }, "The project name \"Default \" begins or ends with a blank"},
    };
    for (const auto& c : cases) {
        ProjectFileData d = SingleImage();
        c.change(d);
        const auto refusal = ProjectFileRefusal(d);
        ASSERT_TRUE(refusal.has_value()) << c.what;
        EXPECT_TRUE(refusal->contains(QString::fromUtf8(c.mentions))) << c.what << ": " << refusal->toStdString();
        EXPECT_TRUE(refusal->endsWith("The project was not saved.")) << c.what;
    }
    // A comma in a text line is kept as it is.
    ProjectFileData d = SingleImage();
    d.projname = "North, South";
    EXPECT_FALSE(ProjectFileRefusal(d).has_value());
    // The round trip shows that only list lines split at commas; a comma in a plain text line
    // comes back unchanged.
    EXPECT_EQ(ParseProjectFile(Joined(ProjectFileLines(d))).data, d);
}

TEST(ProjectFile, ShortLongAndHeaderlessFiles)
{
    const QStringList full = ProjectFileLines(SingleImage());

    // Ten lines: lines 3 to 10 come back, the rest keep their defaults.
    const ProjectRead shortRead = ParseProjectFile(Joined(full.mid(0, 10)));
    ASSERT_TRUE(shortRead.ok());
    EXPECT_TRUE(shortRead.hasLine(10));
    EXPECT_FALSE(shortRead.hasLine(11));
    ProjectFileData shortWant;
    shortWant.Projectimage = "/maps/north/area.jpg";
    shortWant.Check5 = 1;
    shortWant.pathtogoogle = "/opt/google/earth/pro/google-earth-pro";
    shortWant.kmlpath = "/maps/north";
    shortWant.Check3 = 1;
    EXPECT_EQ(shortRead.data, shortWant);

    // Cut between the two pair lines: the folders follow the images.
    const ProjectRead cutPair = ParseProjectFile(Joined(ProjectFileLines(Pair()).mid(0, 28)));
    ASSERT_TRUE(cutPair.ok());
    EXPECT_EQ(cutPair.data.List1, Pair().List1);
    EXPECT_EQ(cutPair.data.List3, Pair().List3);

    // Lines after line 31 are never read, whatever they hold.
    const ProjectRead longRead = ParseProjectFile(Joined(full + QStringList{"abc", "", "xyz"}));
    ASSERT_TRUE(longRead.ok());
    // The three extra lines are dropped, so the reader keeps exactly 31 lines and SingleImage's
    // data.
    EXPECT_EQ(longRead.lines.size(), 31);
    EXPECT_EQ(longRead.data, SingleImage());

    // Without the header the values are read all the same.
    QStringList headerless = full;
    headerless[0] = "project";
    headerless[1] = "";
    const ProjectRead noHeader = ParseProjectFile(Joined(headerless));
    ASSERT_TRUE(noHeader.ok());
    EXPECT_FALSE(noHeader.hasHeader);
    EXPECT_EQ(noHeader.data, SingleImage());

    // A file that ends before any value holds no project.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("#ZMR Project File\r\n#----------------\r\n")}) {
        const ProjectRead none = ParseProjectFile(bytes);
        // Error 62 is the past-end-of-file error. It covers an empty file and also the two header
        // lines alone, since no value line follows them.
        EXPECT_EQ(none.errorNumber, 62) << bytes.toStdString();
    }
}

TEST(ProjectFile, LineEndsAndEncodings)
{
    const QStringList full = ProjectFileLines(SingleImage());
    QByteArray lf, cr;
    for (const QString& line : full) {
        lf += line.toUtf8() + "\n";
        cr += line.toUtf8() + "\r";
    }
    // A file ended only by LF, or only by CR, reads the same as CR LF.
    EXPECT_EQ(ParseProjectFile(lf).data, SingleImage());
    EXPECT_EQ(ParseProjectFile(cr).data, SingleImage());
    // No line end after the last line.
    QByteArray open = Joined(full);
    open.chop(2);
    EXPECT_EQ(ParseProjectFile(open).data, SingleImage());

    // A line in UTF-8 and a line in Latin-1 in the same file.
    QStringList mixed = full;
    mixed[11] = "Zürich";
    QByteArray bytes = Joined(mixed);
    bytes.replace("/maps/north/area.jpg", "/maps/caf\xe9/area.jpg");
    const ProjectRead read = ParseProjectFile(bytes);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.data.projname, QString::fromUtf8("Zürich"));
    EXPECT_EQ(read.data.Projectimage, QString::fromUtf8("/maps/café/area.jpg"));
}

TEST(ProjectFile, LinesThatCannotBeAppliedNameTheirLine)
{
    const struct {
        int line;
        const char* text;
        int number;
    } cases[] = {{20, "red", 13}, {20, "", 13}, {4, "yes", 380}, {27, "2", 380}, {19, "x1", 380}};
    for (const auto& c : cases) {
        QStringList lines = ProjectFileLines(SingleImage());
        // Case lines are 1-based and list indexes are 0-based, hence the minus one.
        lines[c.line - 1] = QString::fromLatin1(c.text);
        const ProjectRead read = ParseProjectFile(Joined(lines));
        EXPECT_EQ(read.errorNumber, c.number) << c.line;
        EXPECT_EQ(read.errorLine, c.line);
        // The load failure text must name both the line and the file path.
        const QString message = ProjectLoadFailure("/p/x.zmr", read);
        EXPECT_TRUE(message.contains(QStringLiteral("line %1 of the project file /p/x.zmr").arg(c.line)))
            << message.toStdString();
    }
}

// Project files come from anywhere: a value that would lead a run out of its
// folders, a file cut short or a line no value can fill is refused with the
// line it is on, and a value the reader refuses is never saved.
TEST(ProjectFile, HostileValuesAndLinesAreRefused)
{
    const struct {
        const char* what;
        int line;             // 1-based line changed (0: the bytes are changed instead)
        QString value;
        int number;           // error number
        int errorLine;
        const char* says;     // the error text, after the error's name
    } cases[] = {
        {"name climbing out", 12, "../../escaped", 380, 12,
         "the project name \"../../escaped\" holds a path separator (/)"},
        {"name with a NUL", 12, QString::fromLatin1("in\0side", 7), 380, 12,
         "the project name \"in\\x00side\" holds a control character (\\x00)"},
        {"name that is ..", 12, "..", 380, 12, "the project name \"..\" stands for a folder in a path"},
        {"name that is .", 12, ".", 380, 12, "the project name \".\" stands for a folder in a path"},
        {"image name with a slash", 24, "sub/area", 380, 24, "the image name \"sub/area\" holds a path separator (/)"},
        {"format climbing out", 18, "PNG/../../x", 380, 18,
         "the output image format \"PNG/../../x\" holds a path separator (/)"},
        {"output folder with ..", 9, "/maps/../../etc", 380, 9,
         "the path to the output KML file \"/maps/../../etc\" holds a \"..\" part"},
        {"image with an escape", 23, "/maps/\x1b[31m.jpg", 380, 23,
         "the raster image file \"/maps/\\x1b[31m.jpg\" holds a control character (\\x1b)"},
        {"tab in the URL", 11, "http://x/\tt", 380, 11,
         "the webserver URL \"http://x/\\x09t\" holds a control character (\\x09)"},
        {"folder of the list with ..", 7, "/maps/a,/maps/../b,", 380, 7,
         "the item \"/maps/../b\" of the list of tiles folders holds a \"..\" part"},
        {"value longer than any path", 12, QString(PATH_MAX + 1, 'n'), 13, 12,
         "the line is longer than any path (more than 4096 bytes)"},
        {"list item longer than any path", 7, "/a," + QString(PATH_MAX + 1, 'n') + ",", 13, 7,
         "an item of the list is longer than any path (more than 4096 bytes)"},
        {"list longer than 64 paths", 7, QString("/abc,").repeated(70000), 13, 7,
         "the list is longer than 262144 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList lines = ProjectFileLines(SingleImage());
        // Each case replaces one line of SingleImage's written file. The expected text is the end
        // of read.error, after the error's name.
        lines[c.line - 1] = c.value;
        const ProjectRead read = ParseProjectFile(Joined(lines));
        EXPECT_EQ(read.errorNumber, c.number);
        EXPECT_EQ(read.errorLine, c.errorLine);
        EXPECT_TRUE(read.error.endsWith(QString::fromUtf8(c.says))) << read.error.toStdString();
        // The load failure text is read.error followed by the line, the file and "The project was
        // closed."
        EXPECT_EQ(ProjectLoadFailure("/p/x.zmr", read),
                  read.error + QStringLiteral(" (line %1 of the project file /p/x.zmr). The project was closed.")
                                   .arg(c.errorLine));
    }

    // A file that ends inside a line was cut short, since the writer ends
    // every line; any line end will do.
    for (const QByteArray& end : {QByteArray("\r\n"), QByteArray("\n"), QByteArray("\r")}) {
        QByteArray bytes;
        for (const QString& line : ProjectFileLines(Pair()).mid(0, 17))
            bytes += line.toUtf8() + end;
        EXPECT_TRUE(ParseProjectFile(bytes).ok()) << end.toHex().toStdString();
        bytes.chop(end.size());
        const ProjectRead cut = ParseProjectFile(bytes);
        EXPECT_EQ(cut.errorNumber, 62);
        EXPECT_EQ(cut.errorLine, 17);
        EXPECT_EQ(cut.error, "Input past end of file: the line does not end with CR LF, so the file was cut short");
    }

    // What the reader refuses the writer does not save.
    ProjectFileData d = SingleImage();
    d.projname = "../../escaped";
    // The writer's refusal is the reader's reason, capitalised, followed by ", which a project
    // file cannot keep. The project was not saved."
    EXPECT_EQ(ProjectFileRefusal(d), QStringLiteral("The project name \"../../escaped\" holds a path separator (/), "
                                                    "which a project file cannot keep. The project was not saved."));
    d = FolderList();
    d.List2 << QString("/maps/c\x01");
    EXPECT_EQ(ProjectFileRefusal(d),
              QStringLiteral("The item \"/maps/c\\x01\" of the list of tiles folders holds a control character "
                             "(\\x01), which a project file cannot keep. The project was not saved."));

    // Nor a value that would read back too long: 3000 Latin-1 letters are
    // 6000 bytes of UTF-8.
    d = SingleImage();
    d.Largeimage = "/" + QString(3000, QChar(0xe9));
    EXPECT_EQ(ProjectFileRefusal(d), QStringLiteral("Line 31 of the project file would be longer than any path (more "
                                                    "than 4096 bytes), which a project file cannot keep. The project "
                                                    "was not saved."));

    // Names and paths as users give them still read: dots inside a name, a
    // list of many folders, a path as long as a path may be.
    d = FolderList();
    d.projname = "v1.2..final";
    // Dots inside a name or a path part are kept; only a whole "." or ".." part is refused.
    d.kmlpath = "/maps/..hidden/x..";
    for (int i = 0; i < 200; ++i)
        d.List2 << QStringLiteral("/maps/region %1/").arg(i) + QString(80, 'r');
    // "/" plus PATH_MAX - 1 letters is exactly PATH_MAX characters, which still reads back.
    d.Largeimage = "/" + QString(PATH_MAX - 1, 'l');
    const ProjectRead many = ParseProjectFile(Joined(ProjectFileLines(d)));
    ASSERT_TRUE(many.ok()) << many.error.toStdString();
    EXPECT_FALSE(ProjectFileRefusal(d).has_value());
    // As in the golden test, a folder-list project reads back without tilesdirr.
    d.tilesdirr.clear();
    EXPECT_EQ(many.data, d);
}

TEST(ProjectFile, ReadingStopsAtALineTooLongToBeOne)
{
    QTemporaryDir tmp;
    // 10 MB in the project name's line: refused without reading it all.
    QStringList lines = ProjectFileLines(SingleImage());
    QByteArray bytes = Joined(lines.mid(0, 11)) + QByteArray(10 << 20, 'n') + "\r\n" + Joined(lines.mid(12));
    const QString path = tmp.filePath("long.zmr");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const qint64 before = BytesReadSoFar();
    // A negative count means the process's read total cannot be measured, so the test stops
    // instead of passing on nothing.
    ASSERT_GE(before, 0) << "/proc/self/io does not tell what was read";
    const ProjectRead read = ReadProjectFile(path);
    EXPECT_LT(BytesReadSoFar() - before, 1 << 20) << "read further than the line's first kilobytes";
    EXPECT_EQ(read.errorNumber, 13);
    EXPECT_EQ(read.errorLine, 12);
    EXPECT_EQ(read.error, "Type mismatch: the line is longer than any path (more than 4096 bytes)");
    // Only the lines before it were taken in.
    EXPECT_EQ(read.lines.size(), 11);
}

TEST(ProjectFile, FilesThatCannotBeRead)
{
    QTemporaryDir tmp;
    // A missing file gives error 53, and a folder opened as a project gives error 75.
    const ProjectRead missing = ReadProjectFile(tmp.filePath("none.zmr"));
    EXPECT_EQ(missing.errorNumber, 53);
    QDir(tmp.path()).mkdir("folder.zmr");
    const ProjectRead folder = ReadProjectFile(tmp.filePath("folder.zmr"));
    EXPECT_EQ(folder.errorNumber, 75);
    EXPECT_TRUE(ProjectLoadFailure(tmp.filePath("folder.zmr"), folder).contains(tmp.filePath("folder.zmr")));

    // Only the first lines of a big file are read.
    QFile big(tmp.filePath("big.zmr"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(Joined(ProjectFileLines(Pair())));
    big.write(QByteArray(4 << 20, 'x'));
    big.close();
    const ProjectRead read = ReadProjectFile(big.fileName());
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.data, Pair());
}

} // namespace
} // namespace zr
