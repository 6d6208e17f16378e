/*
 * Checks that ClassifySize gives a class only to exact 4096, 2048 and 1024 squares and LargeImage
 * to anything else, and that SetSizeClass sets the three class values and LargeImageFlag from the
 * size alone. The second test seeds every earlier flag pattern and both LargeImageMode values
 * before each call, so a flag kept from an earlier image, or a result that depends on the mode,
 * shows up as a mismatch.
 */
#include "imagery/SizeClass.h"
#include "shell/ProjectState.h"

#include <gtest/gtest.h>

namespace zr {
namespace {

// The four size-class fields of ProjectState side by side, with the large-image flag widened to
// int, so one table row can hold the expected state.
struct Flags {
    float c4096, c2048, c1024;
    int large;
};

Flags flagsOf(const ProjectState& s)
{
    return {s.SizeClass4096, s.SizeClass2048, s.SizeClass1024, s.LargeImageFlag};
}

TEST(SizeClass, ClassifiesExactSquaresOnly)
{
    // Near misses all fall to LargeImage: a side one pixel short (4096 x 4095), a non-square pair
    // of valid sides, a fractional 1024.5, zero, and sizes between or beyond the classes.
    const struct {
        double w, h;
        SizeClass want;
    } cases[] = {
        {4096, 4096, SizeClass::Class4096}, {2048, 2048, SizeClass::Class2048},
        {1024, 1024, SizeClass::Class1024}, {5000, 3000, SizeClass::LargeImage},
        {600, 600, SizeClass::LargeImage},  {1024, 2048, SizeClass::LargeImage},
        {4096, 4095, SizeClass::LargeImage}, {0, 0, SizeClass::LargeImage},
        {1024.5, 1024.5, SizeClass::LargeImage},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifySize(c.w, c.h), c.want) << c.w << " x " << c.h;
}

// Every size against every earlier state and both large-image modes: the
// flags depend on the size alone, so a stale class never survives.
TEST(SizeClass, FlagsFollowTheSizeWhateverCameBefore)
{
    const struct {
        double w, h;
        Flags want;
    } sizes[] = {
        {4096, 4096, {1, 0, 0, 0}}, {2048, 2048, {0, 1, 0, 0}}, {1024, 1024, {0, 0, 1, 0}},
        {5000, 3000, {0, 0, 0, 1}}, {600, 600, {0, 0, 0, 1}},   {1024, 2048, {0, 0, 0, 1}},
    };
    const Flags earlier[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (const auto& size : sizes) {
        for (const Flags& before : earlier) {
            for (float mode : {0.0f, 1.0f}) {
                ProjectState state;
                state.SizeClass4096 = before.c4096;
                state.SizeClass2048 = before.c2048;
                state.SizeClass1024 = before.c1024;
                state.LargeImageFlag = int16_t(before.large);
                state.LargeImageMode = mode;
                SetSizeClass(state, size.w, size.h);
                const Flags got = flagsOf(state);
                SCOPED_TRACE(testing::Message() << size.w << " x " << size.h << " after "
                                                << before.c4096 << before.c2048 << before.c1024
                                                << before.large << " mode " << mode);
                EXPECT_EQ(got.c4096, size.want.c4096);
                EXPECT_EQ(got.c2048, size.want.c2048);
                EXPECT_EQ(got.c1024, size.want.c1024);
                EXPECT_EQ(got.large, size.want.large);
                EXPECT_EQ(state.LargeImageMode, mode); // read, never written
            }
        }
    }
}

} // namespace
} // namespace zr
