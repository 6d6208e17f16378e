#pragma once
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace zr {

// World-file extension of an image extension given without its dot, in any
// case: jpg -> jgw, tif -> tfw, gif -> gfw, png -> pgw, jp2 -> j2w, bmp -> bpw,
// sid -> sdw; "" for anything else ("tiff", "jpeg", ".jpg", "").
QString getworldfile(const QString& ext);

// The six numbers of a world file: A, D, B, E, C, F.
struct WorldFile {
    // Each line exactly as read (blanks kept, line end dropped): the KML keeps
    // the west and north edges in this form.
    std::array<QString, 6> text;
    std::array<double, 6> value{};

    double A() const { return value[0]; } // pixel width in degrees
    double E() const { return value[3]; } // pixel height, negative north-up
    double C() const { return value[4]; } // west edge
    double F() const { return value[5]; } // north edge
    const QString& westText() const { return text[4]; }
    const QString& northText() const { return text[5]; }
};

struct WorldFileRead {
    std::optional<WorldFile> file;
    // Why the file was refused, as a clause for a message ("line 5 reads ...").
    QString error;
};

// Takes the first six non-blank lines; each must hold one number with "." as
// the decimal point (blanks around it allowed). Further lines are ignored.
WorldFileRead ParseWorldFile(const QStringList& lines);

// Reads the file (CRLF, LF or CR line ends) and parses it as above.
WorldFileRead ReadWorldFile(const QString& path);

// <folder>/<base>.<world-file extension of imageExt>: the name messages give.
QString WorldFilePath(const QString& folder, const QString& base, const QString& imageExt);

// The same file as it is on disk, its name matched without regard to case
// (the exact name preferred); "" when missing or when the extension has no
// world-file extension.
QString FindWorldFile(const QString& folder, const QString& base, const QString& imageExt);

// The image's reference point lies in the WGS84 range; the limits pass.
bool Wgs84RangeTest(double c, double f);

} // namespace zr
