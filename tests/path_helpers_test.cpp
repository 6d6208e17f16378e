/*
 * Checks the shell's path helpers against tables of inputs: extension and folder/base-name
 * splitting, joining, folder existence, case-insensitive list lookup and clamping to a byte. Each
 * row is traced with its input, so a failure names the row that broke.
 */
#include "shell/PathHelpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zr {
namespace {

struct ExtensionCase {
    const char* path;
    const char* extension;
};

// A dot inside a folder name, as in /maps.old/tile, gives no extension, and so does a trailing
// dot; only text after the final dot of the last segment counts.
TEST(FileExtension, TakesTextAfterLastDotUnlessAFolderFollows)
{
    const ExtensionCase cases[] = {
        {"/maps/tile_3.JPG", "JPG"},
        {"/maps.old/tile", ""},
        {"/maps/tile.", ""},
        {"tile", ""},
        {"/maps/a.b.tif", "tif"},
        {"/maps.v2/a.b.tif", "tif"},
        {"/maps/", ""},
        {"/area.sid", "sid"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileExtension(QString::fromUtf8(c.path)).toStdString(), c.extension) << c.path;
}

struct ProjDirCase {
    const char* path;
    bool splits;
    const char* folder;
    const char* imageName;
};

TEST(SplitProjDir, GivesFolderAndBaseName)
{
    const ProjDirCase cases[] = {
        {"/maps/area.tif", true, "/maps", "area"},
        {"/area.sid", true, "/", "area"},           // a file in the root keeps the root
        {"/maps/a.b.tif", true, "/maps", "a.b"},    // cut at the last dot
        {"/maps.old/tile", true, "/maps.old", "tile"}, // no dot in the name: taken whole
        {"/maps/", true, "/maps", ""},
        {"area.tif", false, "", ""},
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        const auto parts = SplitProjDir(QString::fromUtf8(c.path));
        // ASSERT ends the whole test on a mismatch, so parts is never dereferenced while empty; a
        // path without a slash, or an empty one, gives no value.
        ASSERT_EQ(parts.has_value(), c.splits) << c.path;
        if (!parts)
            continue;
        EXPECT_EQ(parts->folder.toStdString(), c.folder) << c.path;
        EXPECT_EQ(parts->imageName.toStdString(), c.imageName) << c.path;
    }
}

TEST(JoinPath, NeverDoublesTheSeparator)
{
    EXPECT_EQ(JoinPath("/", "a.kml"), "/a.kml");
    EXPECT_EQ(JoinPath("/maps", "a.kml"), "/maps/a.kml");
    EXPECT_EQ(JoinPath("/maps/", "a.kml"), "/maps/a.kml");
}

TEST(DirExists, TrueOnlyForExistingFolders)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("image.jpg"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(DirExists(dir.path()));
    // A trailing slash on an existing folder still counts; a regular file, a missing name and the
    // empty string do not.
    EXPECT_TRUE(DirExists(dir.path() + "/"));
    EXPECT_FALSE(DirExists(dir.filePath("image.jpg")));
    EXPECT_FALSE(DirExists(dir.filePath("missing")));
    EXPECT_FALSE(DirExists(""));
}

// The result is the index of the first entry equal to the name ignoring case, or -1 when none
// matches, even in an empty list.
TEST(Searchlist, FirstMatchIgnoringCase)
{
    EXPECT_EQ(Searchlist({}, "a.png"), -1);
    EXPECT_EQ(Searchlist({"A.PNG", "a.png"}, "a.png"), 0);
    EXPECT_EQ(Searchlist({"b.png", "A.png"}, "a.PNG"), 1);
    EXPECT_EQ(Searchlist({"b.png"}, "a.png"), -1);
}

TEST(ByteMe, ClampsToByteRange)
{
    // 2^40 would become 0 if only its low byte were kept, so expecting 255 shows the value is
    // clamped in place to 0..255.
    const std::pair<int64_t, int64_t> cases[] = {{256, 255}, {255, 255}, {0, 0}, {-1, 0}, {100, 100},
                                                 {int64_t(1) << 40, 255}};
    for (auto [in, out] : cases) {
        int64_t v = in;
        ByteMe(v);
        EXPECT_EQ(v, out) << in;
    }
}

} // namespace
} // namespace zr
