#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

class QFile;

namespace zr {

// Random access to the bytes of an image file, so the header readers never
// read past its end and never load more than the header into memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual int64_t size() const = 0;
    // Exactly length bytes at offset, or nullopt when they are not all there.
    virtual std::optional<QByteArray> read(int64_t offset, int64_t length) const = 0;
};

class BufferSource : public ByteSource {
public:
    explicit BufferSource(QByteArray bytes) : bytes_(std::move(bytes)) {}
    int64_t size() const override { return bytes_.size(); }
    std::optional<QByteArray> read(int64_t offset, int64_t length) const override;

private:
    QByteArray bytes_;
};

// Reads the file a window of 64 KiB at a time, so a reader that walks it a
// few bytes at a step makes one system call per window, not several per step.
class FileSource : public ByteSource {
public:
    // The file must be open for reading; it stays owned by the caller.
    explicit FileSource(QFile& file);
    int64_t size() const override { return size_; }
    std::optional<QByteArray> read(int64_t offset, int64_t length) const override;

private:
    QFile& file_;
    int64_t size_;
    mutable QByteArray window_;
    mutable int64_t windowStart_ = -1;
};

// What a header reader found in the file.
struct HeaderFacts {
    int32_t width = 0;
    int32_t height = 0;
    uint8_t bits = 0;
    int32_t dpi = 0;
    bool gray = false;
};

// Sides beyond this do not fit the header readers' measure; such a file is
// refused by them (a TIFF then goes on to ImageMagick).
inline constexpr int32_t kMaxHeaderSide = 32767;

// The reader picked by the file's first two bytes.
enum class HeaderKind { None, Tiff, Jpeg, Png };
HeaderKind HeaderKindOf(const ByteSource& source);

// Each reader takes the whole file (its signature starts at offset 0) and
// gives nullopt for a file it cannot size: bad signature, an offset or length
// past the end of the file, no size found, a side of 0 or over kMaxHeaderSide.
std::optional<HeaderFacts> GetHeaderPNG(const ByteSource& source);
// Little-endian ("II") only.
std::optional<HeaderFacts> GetHeaderTIF(const ByteSource& source);
// Any start-of-frame marker sizes the image, progressive ones included.
std::optional<HeaderFacts> GetHeaderJPG(const ByteSource& source);

// True when every chunk ahead of a PNG's image data lies wholly within the
// file, so that what a reader of its header allocates for them is bounded by
// the file's length whatever their length fields claim. False for a file
// without the PNG signature or one that ends before its image data.
bool PngHeaderChunksFit(const ByteSource& source);

// Runs the reader the first two bytes ask for; nullopt when none fits.
std::optional<HeaderFacts> ReadImageHeader(const ByteSource& source);

} // namespace zr
