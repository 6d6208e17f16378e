#pragma once
#include <QString>

namespace zr {

// One line written into the scratch folder to prove it exists and is writable.
inline const QString kTempMarkerLine = QStringLiteral("T$ Dir$ H-%^@)(");
inline const QString kTempMarkerName = QStringLiteral("temp.dir");

inline const QString kScratchFolderMessage = QStringLiteral(
    "TEMP Scratch Folder is not set or does not exists, this folder is neccassary to cache "
    "images for processing. please set these parameters in the Options windows");

enum class MarkerWrite { Written, PathNotFound, Failed };

// Writes (or rewrites) the marker: the line and CR LF.
MarkerWrite WriteTempMarker(const QString& folder);
bool TempMarkerExists(const QString& folder);
// Writes the marker and tells whether it now stands in the folder: an old
// marker in a folder that can no longer be written does not count.
bool MarkerWritten(const QString& folder);
QString TempMarkerPath(const QString& folder);

// Values handed to ImageMagick, with their units: a bare number would be bytes.
// Disk: gigabytes from the text's leading number, "100GiB" for an empty text.
QString DiskLimitValue(const QString& diskText);
// Memory: megabytes from the text's leading number ("0MiB" when none).
QString MemoryLimitValue(const QString& memoryText);
inline const QString kMapLimitValue = QStringLiteral("4096MiB");

// Sets the variable for this process and its children, and applies the
// limit to the running ImageMagick, which read its variables at start-up.
void SetMagickTmpDir(const QString& folder);
void SetMagickDiskLimit(const QString& value);
void SetMagickMemoryLimit(const QString& value);
void SetMagickMapLimit(const QString& value);

// "1024MiB" -> bytes; 0 when the text holds no number.
uint64_t LimitBytes(const QString& value);

} // namespace zr
