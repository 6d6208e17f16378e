/*
 * Carries a split's outcome into the project state and reads which size classes the state selects;
 * a failure's text joins its target and reason.
 */
#include "SplitRun.h"

#include "shell/ProjectState.h"

namespace zr {

QString StepFailure::text() const
{
    return target + QStringLiteral(": ") + reason;
}

void ApplySplitFields(const SplitFields& f, ProjectState& s)
{
    // Only set fields are copied; unset ones leave the state as it was.
    auto put = [](const auto& from, auto& to) {
        if (from)
            to = *from;
    };
    put(f.Level4096Path, s.Level4096Path);
    put(f.Level2048Path, s.Level2048Path);
    put(f.Level1024Path, s.Level1024Path);
    put(f.Sgroup1Path, s.Sgroup1Path);
    put(f.Sgroup2Path, s.Sgroup2Path);
    put(f.Level4096Name, s.Level4096Name);
    put(f.Level2048Name, s.Level2048Name);
    put(f.Level1024Name, s.Level1024Name);
    put(f.PieceSize, s.PieceSize);
}

SizeClassFlags ClassFlagsOf(const ProjectState& s)
{
    // A class counts only when its value is exactly 1.0.
    return {s.SizeClass4096 == 1.0f, s.SizeClass2048 == 1.0f, s.SizeClass1024 == 1.0f};
}

} // namespace zr
