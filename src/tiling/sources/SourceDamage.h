#pragma once
// The one judgement of a damaged source, for every reader of a cut: libpng,
// libjpeg and libtiff row by row, ImageMagick's coders streaming rows or
// reading whole, and the convert steps. ImageMagick's own reads set the rule.
// Damaged data (a file cut short, libjpeg's warnings, a coder's
// CorruptImageWarning, rows never given) is only a warning to them, and they
// make up what follows it: a cut stops there and keeps nothing of the source,
// unless damaged sources are cut as read. What they fail at (a TIFF strip
// that cannot be read, no image at all) refuses the source. The words the
// user reads of either are made here too.
#include "tiling/base/CoreImages.h"

#include <QString>
#include <optional>

namespace zr {

struct MagickResult;

// A convert step failed, or read damaged data: ImageMagick only warns of
// that, and what the data does not reach would be cut grey.
bool ConvertFailed(const MagickResult& result);

// The library that reads a source's rows.
enum class RowLibrary { Png, Jpeg, Tiff };

// The reader of library stopped for reason before the last row of path, or
// (libjpeg) found damage after it. libpng and libjpeg stop where
// ImageMagick's reads warn of damaged data: the warning goes into ex as they
// give it, naming the file. libtiff stops at a strip or tile it cannot read,
// where ImageMagick's read fails: the refusal of the source is returned.
std::optional<ImageError> RowsStopped(RowLibrary library, const QString& path, const QString& reason,
                                      CoreExceptions& ex);

// ImageMagick's coder streaming image, or reading, warned of damaged data
// (libjpeg's at the first row past the end of the data) and makes up the rows
// after it: whether the rows stop there.
bool DamageEndsStream(const MagickCore::_Image* image, const MagickCore::_ExceptionInfo* reading, bool cutDamaged);

// Whether the rows of an image ImageMagick read whole, with ex, are cut.
bool CutsWholeRead(const CoreExceptions& ex, bool cutDamaged);

// A read that is over, as the cut takes it.
struct ReadVerdict {
    std::optional<ImageError> damaged; // its data is damaged or ends early
    std::optional<ImageError> refused; // nothing of the source is kept
};

// The read ended with ex; read is false when it made no image, started once a
// row arrived, and rows of the image's height arrived.
ReadVerdict JudgeRead(const CoreExceptions& ex, bool read, bool started, long rows, long height, bool cutDamaged);

} // namespace zr
