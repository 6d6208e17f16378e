#pragma once
// How the engine's images become files: ImageMagick's encoders, or libpng
// itself where ImageMagick's PNG coder would make the threads take turns;
// written under a hidden name and renamed.
#include "tiling/base/CoreImages.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zr {

// How a JPEG's Huffman tables are chosen: as ImageMagick does (optimised for
// the image whenever its memory budget allows, which takes an extra pass over
// every block), or the standard tables, one pass, the same pixels and quality.
enum class JpegTables { AsImageMagick, Standard };

// Writes image to path in the format its extension names, as a convert step
// with "-quality q" writes it (JPEG with the tables asked for), and checks
// every byte of it. The bytes go to a
// temporary file beside the target, renamed when complete, so a failed write
// leaves no half file. Sets the image's quality. A format other than the
// extension's may be named. Thread-safe for distinct images.
std::optional<ImageError> WriteImageFile(MagickCore::_Image* image, const QString& path, size_t quality,
                                         const QString& format = QString(),
                                         JpegTables tables = JpegTables::AsImageMagick);

// ImageMagick's PNG coder holds one lock for every PNG it reads or writes, so
// PNG writes on many threads take turns. For the images a pyramid is made of
// (8-bit colour of more than 256 colours, with or without alpha, no
// profiles) this makes the same file with libpng: the same colour type, bit
// depth, pixels, filters and zlib settings ImageMagick derives from the
// quality, and its gamma, chromaticity, background and resolution chunks.
// Empty when ImageMagick would choose something else for the image (a palette,
// grey, 16 bits), which is left to ImageMagick.
QByteArray EncodePngDirect(const MagickCore::_Image* image, size_t quality);

// Encodes image in the named format as WriteImageFile's fallback does.
std::optional<ImageError> EncodeWithMagick(MagickCore::_Image* image, const QString& format, size_t quality,
                                           QByteArray& bytes, JpegTables tables = JpegTables::AsImageMagick);

// Counts the distinct opaque colours of 8-bit pixels (3 or 4 samples each)
// until there are more than 256, which no palette holds.
class ColourCount {
public:
    // True once more than 256 have been seen.
    bool add(const unsigned char* px, size_t pixels, int channels);

private:
    std::vector<uint32_t> table_ = std::vector<uint32_t>(1024, 0xffffffffu);
    int distinct_ = 0;
};

// True when EncodePngDirect may write an image like this one (once it has
// more than 256 colours).
bool PngDirectPossible(const MagickCore::_Image* image, size_t quality);

// The PNG EncodePngDirect makes, written a band of rows at a time: 8-bit
// RGB (channels 3) or RGBA (4), its chunks and settings taken from like.
class PngRows {
public:
    using Output = std::function<bool(const char* data, size_t size)>;
    // Null when the quality leaves the settings to ImageMagick or the header fails.
    static std::unique_ptr<PngRows> Start(const MagickCore::_Image* like, size_t width, size_t height, int channels,
                                          size_t quality, Output out);
    ~PngRows();
    bool write(const unsigned char* rows, size_t count);
    bool end();

private:
    PngRows();
    struct State;
    std::unique_ptr<State> s_;
    size_t stride_ = 0;
};

} // namespace zr
