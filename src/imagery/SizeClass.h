#pragma once

namespace zr {

struct ProjectState;

// Exact squares of 4096, 2048 or 1024 pixels are cut as they are; every other
// image is sliced first.
enum class SizeClass { Class4096, Class2048, Class1024, LargeImage };

SizeClass ClassifySize(double width, double height);

// Records the class of the image just measured (or of a folder's last image)
// in SizeClass4096/2048/1024 and LargeImageFlag. A size that is no exact class
// square clears all three class flags, so a large image opened after a 4096
// image is never cut as one.
void SetSizeClass(ProjectState& state, double width, double height);

} // namespace zr
