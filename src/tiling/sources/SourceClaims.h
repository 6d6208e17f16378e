#pragma once
// Whether a source file can hold the image its header claims, learnt from
// the header alone. A file cut short, or a few bytes made up to claim a huge
// image, is refused before a decoder sizes a pixel cache for it and before a
// single slice is cut from rows it would make up.
#include "tiling/base/CoreImages.h"

#include <QString>
#include <optional>

namespace zr {

// The refusal, or nullopt when the file may hold its claim (or its format
// gives no bound). The bounds are the formats' own limits: a PNG holds at
// least its raw rows / 1032 (deflate's largest ratio), a Huffman-coded JPEG
// at least a bit for each 8 x 8 block, uncompressed data at least a bit for
// each pixel. A PNG whose chunks ahead of its image data run past the end
// of the file is refused too, and so is a file of another format that
// ImageMagick cannot ping.
std::optional<ImageError> ClaimBeyondFile(const QString& path);

} // namespace zr
