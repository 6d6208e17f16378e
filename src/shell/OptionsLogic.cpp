/*
 * Holds the logic behind the options dialog: the combo item lists, memory and disk figures turned
 * into display text and proposed limits, and the eight lines of the settings file. The memory
 * proposals and checks are values or positions in one ascending step table, so they agree with
 * MemoryLimitItems only while both use kMemorySteps. Both disk proposals share one banding
 * routine. ParseSettings reads the settings lines and checks only the colour line, and
 * SettingsLines writes them back in the same order.
 */
#include "OptionsLogic.h"

#include "platform/NumberText.h"
#include "platform/TextFile.h"

#include <cmath>
#include <iterator>

namespace zr {

namespace {

// Numbers of the memory list, in list order.
constexpr int kMemorySteps[] = {128,  256,  512,  768,  1024, 1280, 1536, 2048,
                                3072, 4096, 5120, 6144, 7168, 8192, 9216, 10240};
constexpr int kMemoryStepCount = int(std::size(kMemorySteps));
// These are indices into kMemorySteps, so inserting a step changes which value each one caps.
constexpr int kReproposeCapPosition = 8; // "3072"
constexpr int kCheckCapPosition = 14;    // "9216"

// Half to even, whatever rounding mode the process was left in.
double roundHalfEven(double value)
{
    const double down = std::floor(value);
    const double diff = value - down;
    if (diff < 0.5)
        return down;
    if (diff > 0.5)
        return down + 1;
    // Exact halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    return std::fmod(down, 2.0) == 0 ? down : down + 1;
}

} // namespace

QStringList MemoryLimitItems()
{
    QStringList items;
    for (int step : kMemorySteps)
        items << QString::number(step);
    return items;
}

QStringList DiskLimitItems()
{
    return {QStringLiteral("1"),  QStringLiteral("2"),   QStringLiteral("3"),   QStringLiteral("5"),
            QStringLiteral("10"), QStringLiteral("20"),  QStringLiteral("30"),  QStringLiteral("40"),
            QStringLiteral("50"), QStringLiteral("60"),  QStringLiteral("70"),  QStringLiteral("80"),
            QStringLiteral("90"), QStringLiteral("100"), QStringLiteral("200"), QStringLiteral("300"),
            QStringLiteral("400")};
}

QStringList TileFormatItems()
{
    return {QStringLiteral("GIF"), QStringLiteral("JPG"), QStringLiteral("PNG"), QStringLiteral("TIF")};
}

QStringList SplitSizeItems()
{
    return {QStringLiteral("4096x4096"), QStringLiteral("2048x2048"), QStringLiteral("1024x1024")};
}

MemoryFigures MeasureMemory(uint64_t totalBytes, uint64_t availableBytes)
{
    constexpr double kMiB = 1024.0 * 1024.0;
    MemoryFigures figures;
    // The MiB figure is scaled by ten, rounded and scaled back: 1072955392 bytes is 1023.25 MiB,
    // 10232.5 rounds to 10232, and the total is 1023.2.
    figures.totalMB = roundHalfEven(double(totalBytes) / kMiB * 10.0) / 10.0;
    figures.freeMB = int64_t(roundHalfEven(double(availableBytes) / kMiB));
    return figures;
}

QString TotalMemoryText(double totalMB)
{
    // Flooring means 2047.9 also shows as "2047 MB".
    return NumberText(std::floor(totalMB)) + QStringLiteral(" MB");
}

QString FreeMemoryText(int64_t freeMB, double totalMB)
{
    // No memory figure at all gives 0 % rather than a division by zero.
    const double percent = totalMB > 0 ? std::floor(double(freeMB) / totalMB * 100.0) : 0.0;
    // 900 MB free of 4096 gives floor(21.97) = 21, shown as "900 MB - 21% Free".
    return NumberText(double(freeMB)) + QStringLiteral(" MB - ") + NumberText(percent)
        + QStringLiteral("% Free");
}

double HalfMemoryMB(double totalMB)
{
    return std::floor(totalMB) / 2.0;
}

QString ProposeMemoryLimit(double halfMB)
{
    // Starting at 128 makes a half below every step still propose the smallest one. Because the
    // steps ascend, the last step not above halfMB is the largest: 1023.5 gives 768.
    int chosen = kMemorySteps[0];
    for (int step : kMemorySteps) {
        if (step <= halfMB)
            chosen = step;
    }
    return QString::number(chosen);
}

int ReproposeMemoryPosition(double halfMB)
{
    int position = 0;
    // The comparison is strict and the loop stops at index 8. A half of 1024 gives position 3
    // ("768"), since 1024 is not below itself, and a half of 5000 gives position 8 ("3072").
    for (int i = 0; i <= kReproposeCapPosition; ++i) {
        if (kMemorySteps[i] < halfMB)
            position = i;
    }
    return position;
}

int MemoryCheckPosition(double totalMB)
{
    const double whole = std::floor(totalMB);
    int position = 0;
    // The size test keeps the cap from reading past the table. A total of 8191.9 floors to 8191
    // and gives position 12 ("7168").
    for (int i = 0; i <= kCheckCapPosition && i < kMemoryStepCount; ++i) {
        if (kMemorySteps[i] <= whole)
            position = i;
    }
    return position;
}

namespace {

// Bands shared by both proposals, from 1 GB up to 200 GB.
QString diskBand(double freeGB)
{
    // Each band is an upper bound, inclusive, tested in rising order, so the first match is the
    // tightest.
    if (freeGB <= 2)
        return QStringLiteral("1");
    if (freeGB <= 3)
        return QStringLiteral("2");
    if (freeGB <= 5)
        return QStringLiteral("3");
    if (freeGB <= 10)
        return QStringLiteral("4");
    if (freeGB <= 20)
        return QStringLiteral("10");
    // Up to 100: the lower bound of the ten-gigabyte band ("20" for more than
    // 20 up to 30, and so on).
    for (int lower = 20; lower < 100; lower += 10) {
        // 25 and 30 give "20", 30.5 gives "30", and 95 gives "90".
        if (freeGB <= lower + 10)
            return QString::number(lower);
    }
    // Everything above 100 GB shares this band; only the load proposal goes higher.
    return QStringLiteral("100");
}

} // namespace

QString ProposeDiskLimitOnLoad(double freeGB)
{
    // Above 300 gives "300", above 200 gives "200", and 100 to 200 falls to the band's "100".
    if (freeGB > 300)
        return QStringLiteral("300");
    if (freeGB > 200)
        return QStringLiteral("200");
    return diskBand(freeGB);
}

QString ProposeDiskLimitOnDriveChoice(double freeGB)
{
    // Zero or less proposes "10" here, while the load proposal gives "1" for the same figure.
    if (freeGB <= 0)
        return QStringLiteral("10");
    return diskBand(freeGB);
}

int DiskCheckPosition(const QStringList& items, double freeGB)
{
    // The scan runs backward, so on an ascending list the largest item that fits wins: with
    // DiskLimitItems and 45 GB free it returns 7, the "40" item.
    for (int i = int(items.size()) - 1; i >= 0; --i) {
        if (LeadingNumber(items[i]) <= freeGB)
            return i;
    }
    return -1;
}

QString FreeSpaceText(std::optional<uint64_t> freeBytes)
{
    if (!freeBytes)
        return QStringLiteral("0");
    // Hundredths of a gigabyte, cut rather than rounded, in exact integers.
    const unsigned __int128 hundredths = ((unsigned __int128)*freeBytes * 100u) >> 30;
    // The product fits in 128 bits and the shift divides by 2^30 bytes per gigabyte, dropping the
    // remainder: 1610612736 bytes gives 150 hundredths, shown as 1.5.
    return NumberText(double(uint64_t(hundredths)) / 100.0);
}

QString ErrorMessageText(const OptionsError& error)
{
    return QString::number(error.number) + QLatin1Char(' ') + error.description;
}

std::optional<uint32_t> ParseColorLine(const QString& trimmedLine, OptionsError* error)
{
    // The error is stored only when the caller gave somewhere to put it.
    auto fail = [error](const OptionsError& e) -> std::optional<uint32_t> {
        if (error)
            *error = e;
        return std::nullopt;
    };
    const std::optional<double> number = ParseNumber(trimmedLine);
    if (!number)
        return fail(kTypeMismatch);
    const double whole = roundHalfEven(*number);
    // Overflow is tested before the colour range, so 1e10 reports kOverflow and -1 reports
    // kInvalidPropertyValue; 2.5 rounds to 2 and is accepted.
    if (whole < -2147483648.0 || whole > 2147483647.0)
        return fail(kOverflow);
    if (whole < 0 || whole > 0xFFFFFF)
        return fail(kInvalidPropertyValue);
    return uint32_t(whole);
}

SettingsRead ParseSettings(const QStringList& fileLines)
{
    SettingsRead read;
    for (const QString& raw : fileLines) {
        // Lines after the eighth are ignored.
        if (read.lines.size() == kSettingsLineCount)
            break;
        const QString line = TrimBlanks(raw);
        if (read.lines.size() + 1 == kSettingsColorLine) {
            OptionsError error;
            read.color = ParseColorLine(line, &error);
            if (!read.color) {
                read.error = error;
                break;
            }
        }
        read.lines << line;
    }
    return read;
}

QString ColorLine(uint32_t color)
{
    // ParseSettings trims each line before parsing it, so these blanks are gone when the line is
    // read back.
    return QLatin1Char(' ') + QString::number(color) + QLatin1Char(' ');
}

QStringList SettingsLines(const OptionsSettings& s)
{
    // The order must match ParseSettings and kSettingsColorLine: the colour is the sixth entry.
    return {s.memoryLimit, s.diskLimit,          s.primaryDrive, s.secondaryDrive,
            s.splitSize,   ColorLine(s.color), s.tileFormat,   s.tempFolder};
}

} // namespace zr
