#pragma once
#include "shell/RunError.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace zr {

// List items of the options dialog's combos.
QStringList MemoryLimitItems(); // Combo1, megabytes
QStringList DiskLimitItems();   // Combo2, gigabytes
QStringList TileFormatItems();  // Combo6
QStringList SplitSizeItems();   // Combo4

inline const QString kLowMemoryMessage = QStringLiteral(
    "Please note that the amount of free physical memory is too small to handle large Images!");
inline const QString kLowDiskMessage = QStringLiteral(
    "Please Note that handeling large images requires a lot of free space. You system will "
    "slow down or crash is there is no enough space!");

// Memory in megabytes: the total to one decimal, the free part whole, both
// rounded half to even.
struct MemoryFigures {
    double totalMB = 0;
    int64_t freeMB = 0;
};
MemoryFigures MeasureMemory(uint64_t totalBytes, uint64_t availableBytes);

// "2047 MB" for 2047.4.
QString TotalMemoryText(double totalMB);
// "900 MB - 21% Free".
QString FreeMemoryText(int64_t freeMB, double totalMB);

// Half of the whole megabytes: 2047.4 gives 1023.5.
double HalfMemoryMB(double totalMB);
// First proposal: the largest step not above half the memory, "128" when none.
QString ProposeMemoryLimit(double halfMB);
// Second proposal, when the first does not fit in free memory: list position
// of the largest step strictly below half the memory, never above "3072".
int ReproposeMemoryPosition(double halfMB);
// Choice of the memory check: position of the largest step not above the
// whole total, never above "9216".
int MemoryCheckPosition(double totalMB);

// Disk-limit proposals from the primary drive's free gigabytes, when the
// dialog loads and when the user chooses the primary drive.
QString ProposeDiskLimitOnLoad(double freeGB);
QString ProposeDiskLimitOnDriveChoice(double freeGB);
// Disk check: scanning from the last item, the position of the first item
// whose number is not above freeGB; -1 when none.
int DiskCheckPosition(const QStringList& items, double freeGB);

// Free space of a drive in gigabytes, cut after the second decimal ("40.12"
// for 40.1299); "0" for a drive that cannot be queried.
QString FreeSpaceText(std::optional<uint64_t> freeBytes);

// An error number and description, shown as "13 Type mismatch".
struct OptionsError {
    int number = 0;
    QString description;
};
QString ErrorMessageText(const OptionsError& error);
inline const OptionsError kTypeMismatch{kErrTypeMismatch, QStringLiteral("Type mismatch")};
inline const OptionsError kOverflow{6, QStringLiteral("Overflow")};
inline const OptionsError kInvalidPropertyValue{380, QStringLiteral("Invalid property value")};
inline const OptionsError kFileAccessError{kErrFileAccess, QStringLiteral("Path/File access error")};

// The eight lines of settings.ini, in file order.
struct OptionsSettings {
    QString memoryLimit;    // Combo1
    QString diskLimit;      // Combo2
    QString primaryDrive;   // Combo5
    QString secondaryDrive; // Combo3
    QString splitSize;      // Combo4
    uint32_t color = 0;     // Label8, R + 256 G + 65536 B
    QString tileFormat;     // Combo6
    QString tempFolder;     // Label16
};
inline constexpr int kSettingsLineCount = 8;
inline constexpr int kSettingsColorLine = 6; // 1-based

// What a settings file gave: its first lines, trimmed (at most eight; a bad
// colour line ends the reading, and the lines before it stand), the colour
// when line 6 was read, and the error that stopped the reading.
struct SettingsRead {
    QStringList lines;
    std::optional<uint32_t> color;
    std::optional<OptionsError> error;
};
SettingsRead ParseSettings(const QStringList& fileLines);

// Line 6: a 32-bit integer, whole or rounded half to even, that must name a
// colour (0 to 0xFFFFFF).
std::optional<uint32_t> ParseColorLine(const QString& trimmedLine, OptionsError* error = nullptr);
// " 255 ": the number with one blank before and after.
QString ColorLine(uint32_t color);
QStringList SettingsLines(const OptionsSettings& settings);

} // namespace zr
