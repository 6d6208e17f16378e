// A split's fields into the project state the main window keeps.
#include "SplitFields.h"

#include "shell/ProjectState.h"

namespace zr {

void ApplySplitFields(const SplitFields& f, ProjectState& s)
{
    AssignIfSet(f.Level4096Path, s.Level4096Path);
    AssignIfSet(f.Level2048Path, s.Level2048Path);
    AssignIfSet(f.Level1024Path, s.Level1024Path);
    AssignIfSet(f.Sgroup1Path, s.Sgroup1Path);
    AssignIfSet(f.Sgroup2Path, s.Sgroup2Path);
    AssignIfSet(f.Level4096Name, s.Level4096Name);
    AssignIfSet(f.Level2048Name, s.Level2048Name);
    AssignIfSet(f.Level1024Name, s.Level1024Name);
    AssignIfSet(f.PieceSize, s.PieceSize);
}

} // namespace zr
