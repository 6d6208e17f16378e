#pragma once
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

namespace zr {

// World-file extension of an image extension given without its dot, in any
// case: jpg -> jgw, tif -> tfw, gif -> gfw, png -> pgw, jp2 -> j2w, bmp -> bpw,
// sid -> sdw; "" for anything else ("tiff", "jpeg", ".jpg", ""). Tile and
// slice formats go by this table.
QString getworldfile(const QString& ext);

// The world-file extension of a source image: as above, and the long
// spellings users give their images too, jpeg -> jgw and tiff -> tfw.
QString ImageWorldFileExtension(const QString& imageExt);

// The six numbers of a world file: A, D, B, E, C, F.
struct WorldFile {
    // Each line as read, blanks, CR and LF trimmed: the KML keeps the west and
    // north edges in this form.
    std::array<QString, 6> text;
    std::array<double, 6> value{};

    double A() const { return value[0]; } // pixel width in degrees
    double E() const { return value[3]; } // pixel height, negative north-up
    double C() const { return value[4]; } // west edge
    double F() const { return value[5]; } // north edge
    const QString& westText() const { return text[4]; }
    const QString& northText() const { return text[5]; }
};

// A world file that is there but cannot be read, as the failure policy shows
// it: "57 Device I/O error: ...".
struct WorldFileFailure {
    int number = 0;
    QString description;
};

struct WorldFileRead {
    std::optional<WorldFile> file;
    // Why the file was refused, as a clause for a message ("line 5 reads ...").
    QString error;
    // Set instead of a clause when the file could not be read at all.
    std::optional<WorldFileFailure> failure;
};

// Only this much of a world file is read: six numbers take a few dozen bytes.
inline constexpr qint64 kWorldFileMaxBytes = 4096;

// Takes the first six non-blank lines; each must be one number with "." as
// the decimal point once blanks, CR and LF around it are trimmed, and the
// image's extent must stay finite whatever its size. Further lines are ignored.
WorldFileRead ParseWorldFile(const QStringList& lines);

// The same from the first bytes of the file; cut says the file went on, so
// its last line is incomplete and cannot be taken as a number.
WorldFileRead ParseWorldFileBytes(const QByteArray& head, bool cut);

// Reads at most kWorldFileMaxBytes of a regular file (CRLF, LF or CR line
// ends) and parses it as above.
WorldFileRead ReadWorldFile(const QString& path);

// <folder>/<base>.<world-file extension of imageExt>: the name messages give.
QString WorldFilePath(const QString& folder, const QString& base, const QString& imageExt);

// The same file as it is on disk, its name matched without regard to case
// (the exact name preferred); "" when missing or when the extension has no
// world-file extension. Anything but a folder counts as present, so a FIFO or
// a device of that name is reported as unreadable rather than as missing.
QString FindWorldFile(const QString& folder, const QString& base, const QString& imageExt);

// The image's reference point lies in the WGS84 range; the limits pass.
bool Wgs84RangeTest(double c, double f);

// Why the box the world file gives an image of `rows` pixel rows is no place
// on the globe, as a clause for a message ("its line 4, the pixel height, is
// 0"); nothing when it is one. Both pixel sizes must be non-zero, line 4
// negative (north above south), and the north and south edges within 90
// degrees of the equator; an edge that prints as -90 passes. The numbers are
// finite as ParseWorldFile takes them.
std::optional<QString> WorldFileBoxFault(const WorldFile& wf, int64_t rows);

} // namespace zr
