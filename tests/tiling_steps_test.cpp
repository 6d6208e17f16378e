// The convert argument lists of the pyramid cutters, and the naming of sources.
#include "platform/Magick.h"
#include "tiling/Splitters.h"
#include "tiling/base/ImageNames.h"
#include "tiling/base/SplitSource.h"
#include "tiling/reference/MagickSteps.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

namespace zr {
namespace {

// These paths only appear in the argument lists. The template tests never touch the disk.
const QString kIn = QStringLiteral("/maps/in/Scan.jpg");
const QString kFolder = QStringLiteral("/maps/out/Tgroup1/Sgroup1");

// text is the raw quality entry, and q is what must appear after "-quality" in the built list.
struct QualityCase {
    const char* text; // Combo5
    const char* q;    // the element in the list
};

// There is one value per argument-list builder. TileFirst is TileStep with the transparency pair
// placed before the quality pair.
enum class Template { Crop, Overview, CropOverview, Tile, TileFirst };

struct TemplateCase {
    Template which;
    bool check4;
    // Elements in order; {q} and {T} stand for the quality and Label26.
    std::vector<const char*> expected;
};

// The crop gets a 512 piece size and writes into the kml subfolder. The other steps write straight
// into kFolder, under "Scan" or "Scan_2".
QStringList Build(Template which, const OutputOptions& o)
{
    switch (which) {
    case Template::Crop: return CropStep(kIn, o, 512, kFolder + "/kml", "Scan");
    case Template::Overview: return OverviewStep(kIn, o, kFolder, "Scan");
    case Template::CropOverview: return CropOverviewStep(kIn, o, kFolder, "Scan_2");
    case Template::Tile: return TileStep(kIn, o, kFolder, "Scan_2", TransparencyPlace::AfterQuality);
    case Template::TileFirst: return TileStep(kIn, o, kFolder, "Scan_2", TransparencyPlace::BeforeQuality);
    }
    return {};
}

const char* TemplateName(Template which)
{
    switch (which) {
    case Template::Crop: return "CropStep";
    case Template::Overview: return "OverviewStep";
    case Template::CropOverview: return "CropOverviewStep";
    case Template::Tile: return "TileStep";
    case Template::TileFirst: return "TileStepTransparencyFirst";
    }
    return "";
}

void PrintTo(const TemplateCase& t, std::ostream* os)
{
    *os << TemplateName(t.which) << (t.check4 ? " with Check4" : "");
}

void PrintTo(const QualityCase& q, std::ostream* os)
{
    *os << "quality text \"" << q.text << '"';
}

// The index is appended because each template case repeats for all seven quality cases, and gtest
// rejects two instances with the same name.
std::string TemplateCaseName(const ::testing::TestParamInfo<std::tuple<TemplateCase, QualityCase>>& info)
{
    const TemplateCase& t = std::get<0>(info.param);
    return std::string(TemplateName(t.which)) + (t.check4 ? "_Check4" : "") + "_" + std::to_string(info.index);
}

class Templates : public ::testing::TestWithParam<std::tuple<TemplateCase, QualityCase>> {};

TEST_P(Templates, ListTheElementsInOrder)
{
    // The options always name JPG. The expected lists show it becoming PNG whenever check4 sets
    // transparency.
    const auto& [t, q] = GetParam();
    OutputOptions o;
    o.format = QStringLiteral("JPG");
    o.qualityText = QString::fromLatin1(q.text);
    o.transparent = t.check4;
    o.transparentColor = QStringLiteral("RGB(255, 0, 255)");
    QStringList expected;
    for (const char* e : t.expected) {
        QString s = QString::fromLatin1(e);
        s.replace("{q}", QString::fromLatin1(q.q));
        s.replace("{T}", "RGB(255, 0, 255)");
        expected << s;
    }
    // Joining with " | " makes a mismatch show exactly where one element ends and the next begins.
    EXPECT_EQ(Build(t.which, o).join(" | ").toStdString(), expected.join(" | ").toStdString());
}

// With -scene 0 and +adjoin, ImageMagick writes each crop to its own file and replaces the
// unescaped %d with its number, starting from 0.
const char* kCropOut = "/maps/out/Tgroup1/Sgroup1/kml/Scan_%d.mpc";

// 10 template cases × 7 quality cases give 70 tests. The quality cases map "" and "best" to 0 and
// " 85 %" to 85, and keep "92.5" as written.
INSTANTIATE_TEST_SUITE_P(
    EveryTemplate, Templates,
    ::testing::Combine(
        ::testing::Values(
            // Crops never carry the transparency pair; a crop is followed by +repage.
            TemplateCase{Template::Crop, false, {"/maps/in/Scan.jpg", "-quality", "{q}", "-crop", "512x512", "+repage", "-scene", "0", "+adjoin", kCropOut}},
            TemplateCase{Template::Crop, true, {"/maps/in/Scan.jpg", "-quality", "{q}", "-crop", "512x512", "+repage", "-scene", "0", "+adjoin", kCropOut}},
            TemplateCase{Template::Overview, false, {"/maps/in/Scan.jpg", "-quality", "{q}", "-resize", "256x256", "/maps/out/Tgroup1/Sgroup1/Scan.JPG"}},
            // A transparent colour makes every final image a PNG.
            TemplateCase{Template::Overview, true, {"/maps/in/Scan.jpg", "-quality", "{q}", "-transparent", "{T}", "-resize", "256x256", "/maps/out/Tgroup1/Sgroup1/Scan.PNG"}},
            TemplateCase{Template::CropOverview, false, {"/maps/in/Scan.jpg", "-resize", "256x256", "/maps/out/Tgroup1/Sgroup1/Scan_2.JPG"}},
            TemplateCase{Template::CropOverview, true, {"/maps/in/Scan.jpg", "-transparent", "{T}", "-resize", "256x256", "/maps/out/Tgroup1/Sgroup1/Scan_2.PNG"}},
            TemplateCase{Template::Tile, false, {"/maps/in/Scan.jpg", "-quality", "{q}", "-crop", "256x256", "+repage", "-scene", "0", "+adjoin", "/maps/out/Tgroup1/Sgroup1/Scan_2_%d.JPG"}},
            TemplateCase{Template::Tile, true, {"/maps/in/Scan.jpg", "-quality", "{q}", "-transparent", "{T}", "-crop", "256x256", "+repage", "-scene", "0", "+adjoin", "/maps/out/Tgroup1/Sgroup1/Scan_2_%d.PNG"}},
            TemplateCase{Template::TileFirst, false, {"/maps/in/Scan.jpg", "-quality", "{q}", "-crop", "256x256", "+repage", "-scene", "0", "+adjoin", "/maps/out/Tgroup1/Sgroup1/Scan_2_%d.JPG"}},
            TemplateCase{Template::TileFirst, true, {"/maps/in/Scan.jpg", "-transparent", "{T}", "-quality", "{q}", "-crop", "256x256", "+repage", "-scene", "0", "+adjoin", "/maps/out/Tgroup1/Sgroup1/Scan_2_%d.PNG"}}),
        ::testing::Values(QualityCase{"100", "100"}, QualityCase{"90", "90"}, QualityCase{"75", "75"},
                          QualityCase{"", "0"}, QualityCase{"best", "0"}, QualityCase{" 85 %", "85"},
                          QualityCase{"92.5", "92.5"})),
    TemplateCaseName);

// Outputs are escaped; a crop is read under its own name, a source as its
// first frame with its name escaped.
TEST(Templates, EscapeOutputsAndSourceInputs)
{
    // SourceInput doubles every "%" and appends [0], so that only the first frame is read. The
    // brackets already in the name are left alone.
    EXPECT_EQ(SourceInput("/m/50%/a%d[1].tif").toStdString(), "/m/50%%/a%%d[1].tif[0]");
    OutputOptions o;
    o.format = QStringLiteral("png");
    o.qualityText = QStringLiteral("90");
    const QStringList crop = CropStep("/m/50%/a%d.jpg", o, 1024, "/m/50%/kml", "a%d");
    // The crop's own input is passed as given. Only its output pattern is escaped, and the %d
    // meant as the pattern stays single.
    EXPECT_EQ(crop.first().toStdString(), "/m/50%/a%d.jpg");
    EXPECT_EQ(crop.last().toStdString(), "/m/50%%/kml/a%%d_%d.mpc");
    EXPECT_EQ(OverviewStep("/m/in.jpg", o, "/m/100%", "x").last().toStdString(), "/m/100%%/x.png");

    // And ImageMagick reads them so: the files land under their own names.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("50% done");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString source = folder + "/a%d.png";
    // MagickEscapeName escapes the output name, and the next line checks that the file exists
    // under its literal name.
    ASSERT_TRUE(MagickConvert({"-size", "1024x1024", "xc:red", MagickEscapeName(source)}).ok);
    ASSERT_TRUE(QFile::exists(source));
    // A 1024 square cropped at 512 gives 2 × 2 = 4 files, numbered _0 to _3.
    const MagickResult r = MagickConvert(CropStep(SourceInput(source), o, 512, folder, "a%d"));
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/a%d_%1.mpc").arg(k))) << k;
    EXPECT_TRUE(MagickConvert(OverviewStep(folder + "/a%d_3.mpc", o, folder, "a%d_3")).ok);
    EXPECT_TRUE(QFile::exists(folder + "/a%d_3.png"));
    // An .mpc crop comes with a .cache file, and RemoveCrop must delete both.
    EXPECT_TRUE(RemoveCrop(folder + "/a%d_3.mpc"));
    EXPECT_FALSE(QFile::exists(folder + "/a%d_3.cache"));
}

TEST(Templates, OutputOptionsFollowCheck4)
{
    OutputOptions o;
    o.format = QStringLiteral("GIF");
    EXPECT_EQ(o.imageFormat().toStdString(), "GIF");
    o.transparent = true;
    EXPECT_EQ(o.imageFormat().toStdString(), "PNG");
    // The list keeps "92.5" as text, but the numeric value drops the fraction, giving 92.
    EXPECT_EQ(MagickQualityValue("92.5"), 92u);
    EXPECT_EQ(MagickQualityValue("0"), 0u);
}

struct NameCase {
    const char* item;
    const char* base;
    const char* ext;
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.item;
}

class SourceNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(SourceNames, CutAtTheFirstDotExtension)
{
    const NameCase c = GetParam();
    // The cases show that the base is the text before the first case-insensitive occurrence of "."
    // plus the extension, and that the extension is lower-cased. So "Map.Sid.sid" gives "Map",
    // while "n.e.w.png" gives "n.e.w".
    const SplitSource s = SourceOfListItem("/tiles", c.item);
    EXPECT_EQ(s.baseName.toStdString(), c.base);
    EXPECT_EQ(s.fileExt.toStdString(), c.ext);
    EXPECT_EQ(s.path.toStdString(), std::string("/tiles/") + c.item);
}

INSTANTIATE_TEST_SUITE_P(Items, SourceNames,
                         ::testing::Values(NameCase{"Tile.JPG", "Tile", "jpg"}, NameCase{"a.jpg.jpg", "a", "jpg"},
                                           NameCase{"Map.Sid.sid", "Map", "sid"},
                                           NameCase{"n.e.w.png", "n.e.w", "png"},
                                           NameCase{"Area 51.TIF", "Area 51", "tif"}),
                         [](const auto& info) { return "item" + std::to_string(info.index); });

TEST(SourceNamesOfProject, TakeTheImageName)
{
    // A project image takes its base from the given name, dots included, and only the extension is
    // lower-cased.
    const SplitSource s = SourceOfProjectImage("/maps/Area.v2.JPG", "Area.v2");
    EXPECT_EQ(s.baseName.toStdString(), "Area.v2");
    EXPECT_EQ(s.fileExt.toStdString(), "jpg");
}

TEST(SourceLists, TakeTheCutterPatternInNameOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Only b.JPG, a.png and C.tif are taken. The .txt, .jgw and .jpeg files are skipped, and the
    // order a, b, C shows the names are sorted without regard to case.
    for (const char* name : {"b.JPG", "a.png", "c.txt", "d.jgw", "C.tif", "e.jpeg"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QStringList names;
    for (const SplitSource& s : ListSplitSources(dir.path()))
        names << s.baseName;
    EXPECT_EQ(names.join(",").toStdString(), "a,b,C");
}

struct WriterCase {
    SizeClassFlags flags;
    KmlWriterChoice writer;
};

std::string FlagsName(const SizeClassFlags& f)
{
    std::string name;
    // The flags are read from 4096 down, so {true, false, true} is named "4096_1024".
    for (const auto& [set, text] : {std::pair{f.class4096, "4096"}, std::pair{f.class2048, "2048"}, std::pair{f.class1024, "1024"}})
        if (set)
            name += (name.empty() ? "" : "_") + std::string(text);
    return name.empty() ? "none" : name;
}

void PrintTo(const WriterCase& c, std::ostream* os)
{
    *os << "flags " << FlagsName(c.flags);
}

std::string WriterCaseName(const ::testing::TestParamInfo<WriterCase>& info)
{
    return "flags_" + FlagsName(info.param.flags);
}

class Writers : public ::testing::TestWithParam<WriterCase> {};

TEST_P(Writers, FollowTheClassFlagsFrom4096Down)
{
    // The highest class that is set picks the writer. 4096 wins over 1024, 2048 wins over 1024,
    // and no flag at all gives None.
    EXPECT_EQ(int(WriterForClasses(GetParam().flags)), int(GetParam().writer));
}

INSTANTIATE_TEST_SUITE_P(Flags, Writers,
                         ::testing::Values(WriterCase{{false, false, true}, KmlWriterChoice::Make1024},
                                           WriterCase{{false, true, false}, KmlWriterChoice::Make2048},
                                           WriterCase{{true, false, false}, KmlWriterChoice::Make4096},
                                           WriterCase{{true, false, true}, KmlWriterChoice::Make4096},
                                           WriterCase{{false, true, true}, KmlWriterChoice::Make2048},
                                           WriterCase{{false, false, false}, KmlWriterChoice::None}),
                         WriterCaseName);

} // namespace
} // namespace zr
