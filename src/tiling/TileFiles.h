#pragma once
#include "tiling/TileImages.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace zr {

// Writes image to path in the format its extension names, as a convert step
// with "-quality q" writes it, and checks every byte of it. The bytes go to a
// temporary file beside the target, renamed when complete, so a failed write
// leaves no half file. Sets the image's quality. A format other than the
// extension's may be named. Thread-safe for distinct images.
std::optional<ImageError> WriteImageFile(MagickCore::_Image* image, const QString& path, size_t quality,
                                         const QString& format = QString());

// ImageMagick's PNG coder holds one lock for every PNG it reads or writes, so
// PNG writes on many threads take turns. For the images a pyramid is made of
// (8-bit colour of more than 256 colours, with or without alpha, no
// profiles) this makes the same file with libpng: the same colour type, bit
// depth, pixels, filters and zlib settings ImageMagick derives from the
// quality, and its gamma, chromaticity, background and resolution chunks.
// Empty when ImageMagick would choose something else for the image (a palette,
// grey, 16 bits), which is left to ImageMagick.
QByteArray EncodePngDirect(const MagickCore::_Image* image, size_t quality);

// Writes data to path through a temporary file in the same folder; the
// failure's text, or nothing.
std::optional<QString> WriteFileReplacing(const QString& path, const char* data, size_t size);

} // namespace zr
