// A cut's file under its hidden name: failures name the file's own name.
#include "tiling/base/StagedFile.h"

#include <Magick++.h>
#include <gtest/gtest.h>

namespace zr {
namespace {

TEST(StagedFile, AWriteFailureNamesTheFileNotItsHiddenName)
{
    const StagedFile file(QStringLiteral("/maps/Sgroup2/t.JPG"));
    const ImageError e = file.named({QStringLiteral("unable to open image `%1': No space left on device").arg(file.staged),
                                     MagickCore::FileOpenError});
    EXPECT_EQ(e.reason, "unable to open image `/maps/Sgroup2/t.JPG': No space left on device");
    EXPECT_EQ(e.severity, MagickCore::FileOpenError);
}

} // namespace
} // namespace zr
