/*
 * Pins down the text form of numbers used by FormatNumber, ParseNumber and LeadingNumber.
 * FormatNumber gives at most fifteen significant digits, no exponent and no negative zero.
 * ParseNumber reads a strict whole text, LeadingNumber leniently reads a leading number, and none
 * of the three follows the C numeric locale.
 */
#include "platform/NumberText.h"

#include <clocale>
#include <cmath>
#include <gtest/gtest.h>

namespace zr {
namespace {

TEST(FormatNumber, FifteenSignificantDigitsNoExponentNoNegativeZero)
{
    // At fifteen significant digits, 2.8e-17 and 1.5e-16 round to "0". The literal
    // 9.9999999999999999 is already 10.0 as a double. 33.1234567890123456 keeps two digits before
    // the point and thirteen after.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {2.8e-17, "0"},     // float noise near the meridian
        {-2.8e-17, "0"},
        {-117.0452, "-117.0452"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {123456.789, "123456.789"},
        {1e15, "1000000000000000"},
        {1e20, "100000000000000000000"},
        {0.000001, "0.000001"},
        {1.5e-16, "0"},
        {9.9999999999999999, "10"},
        {4096, "4096"},
        {-180, "-180"},
        {33.1234567890123456, "33.1234567890123"},
    };
    for (auto [value, text] : cases)
        EXPECT_EQ(FormatNumber(value), text) << value;
}

TEST(FormatNumber, IgnoresTheNumericLocale)
{
    // A null name only queries the locale. The returned text may be overwritten by the next
    // setlocale call, so it is copied before being changed.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    // Both locales write decimals with a comma. A failed setlocale leaves the locale as it was, so
    // a skip needs no restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no comma locale installed";
    EXPECT_EQ(FormatNumber(-117.0452), "-117.0452");
    EXPECT_EQ(ParseNumber("33.5").value_or(0), 33.5);
    EXPECT_EQ(LeadingNumber("12.5MB"), 12.5);
    // An EXPECT failure does not return, so this restore always runs and later tests see the
    // earlier locale.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(ParseNumber, StrictWholeText)
{
    EXPECT_EQ(ParseNumber(" 0.5 ").value(), 0.5);
    EXPECT_EQ(ParseNumber("-117.0452").value(), -117.0452);
    EXPECT_EQ(ParseNumber("+3").value(), 3);
    EXPECT_EQ(ParseNumber("1e-3").value(), 0.001);
    // Only one sign may lead the digits, a comma is not a decimal point, and "nan" and "inf" count
    // as failures.
    for (const char* bad : {"", "nan", "inf", "-inf", "1,5", "12abc", "abc", "1.2.3", "+-10", "++1", "+"})
        EXPECT_FALSE(ParseNumber(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST(LeadingNumber, ReadsTheNumberTheTextBeginsWith)
{
    // "1 0 24" gives 1024, so spaces between digits are skipped. "2e" reads 2, dropping a bare
    // exponent mark. Reading stops at a comma, and a text with no leading number gives 0.
    const std::pair<const char*, double> cases[] = {
        {"400", 400},  {"400 GB", 400}, {"  12.5x", 12.5}, {"abc", 0},  {"", 0},
        {"-3", -3},    {"1 0 24", 1024}, {".5", 0.5},      {"5.", 5},   {"1e3", 1000},
        {"2e", 2},     {"1,5", 1},       {"+7", 7},
    };
    for (auto [text, value] : cases)
        EXPECT_EQ(LeadingNumber(QString::fromLatin1(text)), value) << text;
}

} // namespace
} // namespace zr
