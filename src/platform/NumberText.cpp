/*
 * Turns doubles into plain decimal text and reads text back into doubles, never through the
 * locale. FormatNumber picks a count of decimals from a scientific rendering, prints in fixed
 * notation with it and trims the zeros; NumberText only wraps it for Qt. ParseNumber takes a whole
 * text or nothing, while LeadingNumber keeps what number begins a text and gives 0 when none does.
 * No state is shared between them.
 */
#include "NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace zr {

namespace {

void trimZeros(std::string& s)
{
    // Without a dot, trailing zeros are integer digits ("1200") and must stay.
    const auto dot = s.find('.');
    if (dot == std::string::npos)
        return;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
}

} // namespace

std::string FormatNumber(double value)
{
    if (!std::isfinite(value))
        return "0";
    // Room for the fixed form of the largest double, 309 integer digits, with its sign.
    char buf[400];
    int decimals = 15;
    if (std::fabs(value) >= 1.0) {
        // The exponent after rounding to 15 significant digits decides how many
        // decimals those digits leave.
        auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
        const std::string_view sci(buf, size_t(r.ptr - buf));
        const int exponent = std::atoi(std::string(sci.substr(sci.find('e') + 1)).c_str());
        // E.g. 12345.678 reads 1.23456780000000e+04: exponent 4 leaves 10 decimals, 15 digits in
        // all. 9.999999999999999 rounds to 1.00000000000000e+01, so 13 decimals; from 1e14 up none
        // remain.
        decimals = exponent >= 14 ? 0 : 14 - exponent;
    }
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    std::string s(buf, r.ptr);
    trimZeros(s);
    // A negative zero, or a tiny negative such as -1e-20 rounded to nothing, prints as "-0".
    if (s == "-0")
        s = "0";
    return s;
}

QString NumberText(double value)
{
    return QString::fromStdString(FormatNumber(value));
}

std::optional<double> ParseNumber(const QString& text)
{
    const std::string s = text.trimmed().toStdString();
    if (s.empty())
        return std::nullopt;
    const char* first = s.data();
    // from_chars takes no "+" of its own; one is allowed here, but not before
    // another sign ("+-10").
    if (*first == '+') {
        ++first;
        if (first == s.data() + s.size() || *first == '-')
            return std::nullopt;
    }
    double value = 0;
    auto [ptr, ec] = std::from_chars(first, s.data() + s.size(), value, std::chars_format::general);
    // from_chars also reads "inf" and "nan" and stops before trailing text; both are refused, as
    // is an out-of-range value such as 1e999.
    if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double LeadingNumber(const QString& text)
{
    std::string s;
    for (const QChar c : text) {
        // Blanks, tabs and line feeds are passed over wherever they stand.
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')
            || c == QLatin1Char('\r'))
            continue;
        // Any non-ASCII character becomes 0x7f, which can never continue a number, so reading
        // stops there.
        s += c.unicode() < 128 ? char(c.unicode()) : '\x7f';
    }
    size_t i = 0;
    std::string num;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        num += s[i++];
    size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        num += s[i++];
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        num += s[i++];
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            num += s[i++];
            ++digits;
        }
    }
    // A lone sign or "." begins no number.
    if (digits == 0)
        return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        std::string ex = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ex += s[j++];
        const size_t start = j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
            ex += s[j++];
        // An "e" without digits is left off: "3e5x" reads 300000, "3e" reads 3.
        if (j > start)
            num += ex;
    }
    if (num.back() == '.')
        num.pop_back();
    double value = 0;
    const char* first = num.data();
    if (*first == '+')
        ++first;
    auto [ptr, ec] = std::from_chars(first, num.data() + num.size(), value);
    // An exponent beyond a double's range ("1e999") gives 0, not infinity.
    if (ec != std::errc() || !std::isfinite(value))
        return 0;
    return value;
}

} // namespace zr
