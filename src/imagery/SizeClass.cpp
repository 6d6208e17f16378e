/*
 * Sorts a measured size into one of three exact square classes or the large-image class, and
 * stores it in the project state as flags, exactly one of which is set.
 */
#include "SizeClass.h"

#include "shell/ProjectState.h"

namespace zr {

SizeClass ClassifySize(double width, double height)
{
    // Only exact squares match: 4096 x 4095 is LargeImage.
    if (width == 4096 && height == 4096)
        return SizeClass::Class4096;
    if (width == 2048 && height == 2048)
        return SizeClass::Class2048;
    if (width == 1024 && height == 1024)
        return SizeClass::Class1024;
    return SizeClass::LargeImage;
}

void SetSizeClass(ProjectState& state, double width, double height)
{
    const SizeClass size = ClassifySize(width, height);
    state.SizeClass4096 = size == SizeClass::Class4096 ? 1.0f : 0.0f;
    state.SizeClass2048 = size == SizeClass::Class2048 ? 1.0f : 0.0f;
    state.SizeClass1024 = size == SizeClass::Class1024 ? 1.0f : 0.0f;
    state.LargeImageFlag = size == SizeClass::LargeImage ? 1 : 0;
}

} // namespace zr
