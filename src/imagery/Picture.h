#pragma once
#include <Magick++.h>
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace zr {

class Prompt;

inline const QString kCannotPreviewMessage = QStringLiteral("This type of image cannot be previewd");

// A picture as a picture box holds it: an opaque RGB image, 8 bits a channel.
using Picture = Magick::Image;

// Where an image of imageWidth x imageHeight is drawn in a box of boxWidth x
// boxHeight: fitted and centred when retainRatio, else stretched to the box.
// Sides and offsets are rounded half to even; a drawn side is at least 1.
struct DrawRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};
DrawRect PictureDrawRect(int32_t imageWidth, int32_t imageHeight, int32_t boxWidth,
                         int32_t boxHeight, bool retainRatio);

// Loads the first frame of an image file and draws it, scaled bicubic, into a
// new width x height picture filled with backColor (0x00BBGGRR). A width or
// height of -1 asks for the image's own size, which is written back into both.
// When the file cannot be read the prompt shows kCannotPreviewMessage and the
// result is nullopt; a size below 1 (other than -1) gives nullopt silently.
// With damage given, a file whose data is damaged (the decoder had to invent
// pixels) gives nullopt too, without the message, and damage holds the
// decoder's reason.
std::optional<Picture> LoadPictureGdiPlus(Prompt& prompt, const QString& file, int32_t& width,
                                          int32_t& height, uint32_t backColor, bool retainRatio,
                                          QString* damage = nullptr);

// The ImageMagick format that writes an extension (any case): the BMP, JPEG,
// GIF, TIFF and PNG families; nullopt for any other or an empty extension.
std::optional<QString> EncoderForExtension(const QString& extension);

// Saves the picture in the format its file name's extension names; quality is
// used by the JPEG family (extensions beginning with "J") only. False, and
// nothing written, for an unknown extension; false when writing fails, the
// file the user had then left as it was.
bool PictureBoxToFile(const Picture& picture, const QString& fileName, int quality);

// Pixels for display: width x height x 4 bytes, R G B A (A always 255).
QByteArray PictureRgba(const Picture& picture);

// The preview's picture: LoadPictureGdiPlus with a white back colour and the
// image stretched to width x height, but a JPEG, PNG, TIFF or GIF reduced on
// the way in, so a large image is never held whole at its own size. A JPEG
// 2000 is refused with kCannotPreviewMessage: its decoder's memory is beyond
// ImageMagick's limits.
inline constexpr uint32_t kPreviewBackColor = 0xFFFFFF;
std::optional<Picture> LoadPreviewPicture(Prompt& prompt, const QString& file, int32_t& width,
                                          int32_t& height);

} // namespace zr
