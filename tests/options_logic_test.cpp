/*
 * Tests the options screen's pure logic: memory figures and their labels, memory and disk limit
 * proposals and checks, free-space text, and reading and writing the eight-line settings file.
 * Each test runs free functions over a table of cases. Memory positions are turned into item text
 * through MemoryLimitItems, so a failure shows the offered string instead of an index. The
 * free-space test sets a German default locale and puts back the C locale at its end, so later
 * tests do not inherit it.
 */
#include "shell/OptionsLogic.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <ostream>

// gtest picks up this overload to print QString arguments of a failed comparison as quoted text.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace zr {
namespace {

// Binary units in 64 bits, so the 64 GiB case and the 5 TiB case do not overflow.
constexpr uint64_t kMiB = 1024ull * 1024ull;
constexpr uint64_t kGiB = 1024ull * kMiB;

QString memoryItem(int position)
{
    const QStringList items = MemoryLimitItems();
    return position >= 0 && position < items.size() ? items[position] : QStringLiteral("<none>");
}

TEST(OptionsMemory, MeasuresTotalToOneDecimalAndFreeWholeHalfToEven)
{
    struct Case {
        uint64_t totalBytes, availableBytes;
        double totalMB;
        int64_t freeMB;
    };
    // The byte counts fall exactly on ties, so they check rounding. 262144 bytes is 0.25 MB and
    // gives 0.2, and 786432 is 0.75 and gives 0.8. The free values 1.5 and 2.5 both give 2.
    const Case cases[] = {
        {2146856550ull, 0, 2047.4, 0},                 // 2047.39999... MB
        {262144ull, 1572864ull, 0.2, 2},               // 0.25 -> 0.2, 1.5 -> 2
        {786432ull, 2621440ull, 0.8, 2},               // 0.75 -> 0.8, 2.5 -> 2
        {64ull * kGiB, 48ull * kGiB, 65536.0, 49152},  // beyond 32 bits
    };
    for (const Case& c : cases) {
        const MemoryFigures f = MeasureMemory(c.totalBytes, c.availableBytes);
        // The streamed byte count tells which case failed.
        EXPECT_DOUBLE_EQ(c.totalMB, f.totalMB) << c.totalBytes;
        EXPECT_EQ(c.freeMB, f.freeMB) << c.availableBytes;
    }
}

TEST(OptionsMemory, LabelTexts)
{
    // The fraction is dropped, so 2047.4 shows as 2047.
    EXPECT_EQ("2047 MB", TotalMemoryText(2047.4));
    EXPECT_EQ("65536 MB", TotalMemoryText(65536.0));
    // 900 of 4096 is 21.97%, shown as 21, so the percentage is cut rather than rounded.
    EXPECT_EQ("900 MB - 21% Free", FreeMemoryText(900, 4096));
    EXPECT_EQ("4096 MB - 100% Free", FreeMemoryText(4096, 4096));
    // A zero total gives 0% instead of dividing by zero.
    EXPECT_EQ("0 MB - 0% Free", FreeMemoryText(0, 0));
}

TEST(OptionsMemory, FirstProposalIsLargestStepNotAboveHalf)
{
    struct Case {
        double totalMB;
        const char* expected;
    };
    // Half of 2047.4 is 1023.5, so 1024 is too big and 768 is chosen. A half of exactly 1024 is
    // allowed. A half of 100 (total 200) still gives 128, the lowest step. A total of 24000 (half
    // 12000) stops at 10240, as does 65536.
    const Case cases[] = {
        {2047.4, "768"}, // h = 1023.5
        {2048, "1024"},  // h = 1024 exactly
        {8192, "4096"},  {300, "128"}, {200, "128"}, {24000, "10240"},
        {65536, "10240"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, ProposeMemoryLimit(HalfMemoryMB(c.totalMB))) << c.totalMB;
    EXPECT_DOUBLE_EQ(1023.5, HalfMemoryMB(2047.4));
}

TEST(OptionsMemory, SecondProposalIsStrictlyBelowHalfAndCappedAt3072)
{
    struct Case {
        double half;
        const char* expected;
    };
    // Equal to the half is not enough: 256 gives 128, and 2048 gives 1536. Any half above 3072,
    // such as 5000, gives 3072. A half of 100 still gets 128, the smallest item.
    const Case cases[] = {
        {300, "256"},  {256, "128"},  {3000, "2048"}, {5000, "3072"},
        {3072, "2048"}, {100, "128"}, {1023.5, "768"}, {2048, "1536"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, memoryItem(ReproposeMemoryPosition(c.half))) << c.half;
}

TEST(OptionsMemory, CheckChoosesByWholeTotalCappedAt9216)
{
    struct Case {
        double totalMB;
        const char* expected;
    };
    // 4095.9 gives 3072, not 4096, so only the whole megabytes of the total are compared.
    // Everything from 9216 up stays at 9216.
    const Case cases[] = {
        {4096, "4096"}, {4095.9, "3072"}, {900, "768"},   {100, "128"},
        {9216, "9216"}, {10240, "9216"},  {65536, "9216"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, memoryItem(MemoryCheckPosition(c.totalMB))) << c.totalMB;
}

TEST(OptionsDisk, ProposalsOfBothColumnsAtTheBandEdges)
{
    struct Case {
        double freeGB;
        const char* onLoad;
        const char* onDriveChoice;
    };
    // The two columns differ only at zero free space (1 on load, 10 on drive choice) and above 200
    // GB, where the drive-choice proposal stays at 100. Each band edge is inclusive: 2 gives 1,
    // while 2.5 gives 2.
    const Case cases[] = {
        {0, "1", "10"},       {0.5, "1", "1"},     {1, "1", "1"},       {1.01, "1", "1"},
        {2, "1", "1"},        {2.5, "2", "2"},     {3, "2", "2"},       {5, "3", "3"},
        {5.01, "4", "4"},     {10, "4", "4"},      {10.01, "10", "10"}, {20, "10", "10"},
        {20.01, "20", "20"},  {30, "20", "20"},    {57.3, "50", "50"},  {90.5, "90", "90"},
        {100, "90", "90"},    {100.01, "100", "100"}, {200, "100", "100"}, {250, "200", "100"},
        {300, "200", "100"},  {301, "300", "100"}, {5000, "300", "100"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.onLoad, ProposeDiskLimitOnLoad(c.freeGB)) << c.freeGB;
        EXPECT_EQ(c.onDriveChoice, ProposeDiskLimitOnDriveChoice(c.freeGB)) << c.freeGB;
    }
}

TEST(OptionsDisk, CheckScansFromTheLastItemForTheFirstThatFits)
{
    const QStringList items = DiskLimitItems();
    struct Case {
        double freeGB;
        const char* expected;
    };
    // The scan takes the largest item not above the free space. 37.5 gives 30, exactly 30 gives
    // 30, and 1000 gives 400.
    const Case cases[] = {
        {37.5, "30"}, {7, "5"}, {1.5, "1"}, {30, "30"}, {1000, "400"},
    };
    for (const Case& c : cases) {
        const int position = DiskCheckPosition(items, c.freeGB);
        ASSERT_GE(position, 0) << c.freeGB;
        EXPECT_EQ(c.expected, items[position]) << c.freeGB;
    }
    // 0.5 GB is below every item, so no position is found.
    EXPECT_EQ(-1, DiskCheckPosition(items, 0.5));
}

TEST(OptionsDisk, FreeSpaceTextIsCutAfterTwoDecimalsWithAPoint)
{
    // The German locale uses a comma as its decimal separator. This proves the text keeps a point
    // whatever the default locale is.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    struct Case {
        std::optional<uint64_t> bytes;
        const char* expected;
    };
    // Digits past the second decimal are cut, not rounded (40.1299 gives 40.12), and trailing
    // zeros go (57.30 gives 57.3, 5.00 gives 5). No value at all shows as 0.
    const Case cases[] = {
        {std::nullopt, "0"},
        {0, "0"},
        {uint64_t(40.1294 * double(kGiB)), "40.12"},
        {uint64_t(40.1299 * double(kGiB)), "40.12"},
        {61525406516ull, "57.3"},  // just above 57.3 GiB
        {61525406515ull, "57.29"}, // just below it
        {kGiB - 1, "0.99"},
        {5 * kGiB, "5"},
        {5ull * 1024 * kGiB, "5120"}, // a 5 TiB volume
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, FreeSpaceText(c.bytes)) << (c.bytes ? *c.bytes : 0);
    // Restores the C locale so that later tests do not run under German formatting.
    QLocale::setDefault(QLocale::c());
}

TEST(OptionsSettingsFile, ReadsAtMostEightTrimmedLines)
{
    // Blanks around each line are trimmed. Line six, holding 255, is the colour line.
    const QStringList eight = {"  1024 ", "40", " /data", "/", "4096x4096", " 255 ", "PNG", "/tmp/x "};

    // With only three lines, no colour line is read and no error is raised.
    SettingsRead three = ParseSettings(eight.mid(0, 3));
    EXPECT_EQ((QStringList{"1024", "40", "/data"}), three.lines);
    EXPECT_FALSE(three.color);
    EXPECT_FALSE(three.error);

    SettingsRead full = ParseSettings(eight);
    EXPECT_EQ((QStringList{"1024", "40", "/data", "/", "4096x4096", "255", "PNG", "/tmp/x"}),
              full.lines);
    ASSERT_TRUE(full.color);
    EXPECT_EQ(255u, *full.color);
    EXPECT_FALSE(full.error);

    // Lines past the eighth are dropped without an error.
    SettingsRead ten = ParseSettings(eight + QStringList{"extra", "more"});
    EXPECT_EQ(full.lines, ten.lines);
    EXPECT_FALSE(ten.error);

    // Tabs are not blanks.
    EXPECT_EQ("\tJPG", ParseSettings({"", "", "", "", "", "0", "\tJPG "}).lines.value(6));
}

TEST(OptionsSettingsFile, BadColourLineStopsTheReadingWithItsError)
{
    struct Case {
        const char* line;
        int number;
        const char* message;
    };
    // Text, an empty line, or trailing letters give error 13. A number too large for the parse
    // gives 6. A negative value or one above 0xFFFFFF gives 380. In each case the lines before the
    // colour line are kept and the rest are not read.
    const Case cases[] = {
        {"red", 13, "13 Type mismatch"},
        {"", 13, "13 Type mismatch"},
        {"255abc", 13, "13 Type mismatch"},
        {"99999999999", 6, "6 Overflow"},
        {"-1", 380, "380 Invalid property value"},
        {"16777216", 380, "380 Invalid property value"},
    };
    for (const Case& c : cases) {
        const QStringList file = {"1024", "40", "/data", "/", "4096x4096", c.line, "PNG", "/tmp/x"};
        const SettingsRead read = ParseSettings(file);
        EXPECT_EQ(file.mid(0, 5), read.lines) << c.line;
        EXPECT_FALSE(read.color) << c.line;
        ASSERT_TRUE(read.error) << c.line;
        EXPECT_EQ(c.number, read.error->number);
        EXPECT_EQ(c.message, ErrorMessageText(*read.error));
    }
}

TEST(OptionsSettingsFile, ColourLineAcceptsWholeAndRoundedNumbers)
{
    struct Case {
        const char* line;
        uint32_t color;
    };
    // Fractions are rounded half to even: 254.5 gives 254, and 255.5 gives 256.
    const Case cases[] = {
        {"255", 255}, {"16711935", 0xFF00FF}, {"16777215", 0xFFFFFF}, {"0", 0},
        {"254.5", 254}, {"255.5", 256},
    };
    for (const Case& c : cases) {
        const std::optional<uint32_t> color = ParseColorLine(c.line);
        ASSERT_TRUE(color) << c.line;
        EXPECT_EQ(c.color, *color) << c.line;
    }
}

TEST(OptionsSettingsFile, WrittenLinesReadBackUnchanged)
{
    OptionsSettings s;
    s.memoryLimit = "1024";
    s.diskLimit = "40";
    s.primaryDrive = "/data";
    s.secondaryDrive = "";
    s.splitSize = "4096x4096";
    s.color = 255;
    s.tileFormat = "PNG";
    s.tempFolder = "/tmp/scratch space";

    const QStringList lines = SettingsLines(s);
    // The colour is written padded with a space on each side. An empty secondary drive stays an
    // empty line, and spaces inside the temp folder path are kept.
    EXPECT_EQ((QStringList{"1024", "40", "/data", "", "4096x4096", " 255 ", "PNG",
                           "/tmp/scratch space"}),
              lines);
    EXPECT_EQ(" 16711935 ", ColorLine(0xFF00FF));
    EXPECT_EQ(" 0 ", ColorLine(0));

    const SettingsRead read = ParseSettings(lines);
    EXPECT_FALSE(read.error);
    ASSERT_TRUE(read.color);
    EXPECT_EQ(255u, *read.color);
    // Reading trims the colour line, so it is the only line that differs from what was written.
    EXPECT_EQ(SettingsLines(s).replaceInStrings(" 255 ", "255"), read.lines);
}

} // namespace
} // namespace zr
