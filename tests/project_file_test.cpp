// The .zmr project file: written byte for byte against hand-made files,
// read back, and the lines a reader must refuse.
#include "shell/ProjectFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zr {
namespace {

QString GoldenPath(const QString& name)
{
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/data/project/") + name;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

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

struct GoldenCase {
    const char* file;
    ProjectFileData (*data)();
};

class ProjectGolden : public ::testing::TestWithParam<GoldenCase> {};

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

INSTANTIATE_TEST_SUITE_P(Files, ProjectGolden,
                         ::testing::Values(GoldenCase{"single.zmr", &SingleImage}, GoldenCase{"pair.zmr", &Pair},
                                           GoldenCase{"folders.zmr", &FolderList}),
                         [](const auto& info) { return QFileInfo(info.param.file).baseName().toStdString(); });

TEST(ProjectFile, NumbersArePrintedBetweenBlanks)
{
    const struct {
        long long value;
        const char* text;
    } cases[] = {{0, " 0 "}, {1, " 1 "}, {255, " 255 "}, {16777215, " 16777215 "}, {-5, "-5 "}};
    for (const auto& c : cases)
        EXPECT_EQ(PrintNumber(c.value), QString::fromLatin1(c.text)) << c.value;
}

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

TEST(ProjectFile, CheckBoxAndColourLines)
{
    const struct {
        const char* line;
        std::optional<int> value;
    } checks[] = {{" 1 ", 1}, {"0", 0}, {"", 0}, {"1abc", 1}, {"0.6", 1}, {"+0", 0},
                  {"abc", std::nullopt}, {"2", std::nullopt}, {"-1", std::nullopt}, {"1e3", std::nullopt}};
    for (const auto& c : checks)
        EXPECT_EQ(CheckBoxValue(QString::fromLatin1(c.line)), c.value) << c.line;

    const struct {
        const char* line;
        std::optional<uint32_t> value;
    } colours[] = {{" 255 ", 255u},         {"16777215", 16777215u}, {"0", 0u},
                   {"2.5", 2u},             {"16777216", std::nullopt}, {"-1", std::nullopt},
                   {"red", std::nullopt},   {"", std::nullopt},     {"255x", std::nullopt}};
    for (const auto& c : colours)
        EXPECT_EQ(ColourValue(QString::fromLatin1(c.line)), c.value) << c.line;
}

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
        lines[c.line - 1] = QString::fromLatin1(c.text);
        const ProjectRead read = ParseProjectFile(Joined(lines));
        EXPECT_EQ(read.errorNumber, c.number) << c.line;
        EXPECT_EQ(read.errorLine, c.line);
        const QString message = ProjectLoadFailure("/p/x.zmr", read);
        EXPECT_TRUE(message.contains(QStringLiteral("line %1 of the project file /p/x.zmr").arg(c.line)))
            << message.toStdString();
    }
}

TEST(ProjectFile, FilesThatCannotBeRead)
{
    QTemporaryDir tmp;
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
