/*
 * Holds the three tile-class tables that the shared KML writer reads, and maps pyramid folders to
 * paths under a base. Each table gives, per level, where the node files and images live, the
 * level's minLodPixels and its fade flags, and then pairs of a KmlPyramidFields member with the
 * folder whose path or href fills it. KmlClassFor builds each table once, on its first call, and
 * hands out a reference to it that stays valid.
 */
#include "KmlClass.h"

namespace zr {

// Each case only appends a fixed tail to base: with base "D:/t", Sgroup2 gives
// "D:/t/Tgroup1/Sgroup2", and Base gives "D:/t" unchanged. A value outside the enum falls through
// to the base.
QString PyramidFolderPath(const QString& base, PyramidFolder folder)
{
    switch (folder) {
    case PyramidFolder::Base: return base;
    case PyramidFolder::Tgroup2: return base + QStringLiteral("/Tgroup2");
    case PyramidFolder::Tgroup1: return base + QStringLiteral("/Tgroup1");
    case PyramidFolder::Sgroup1: return base + QStringLiteral("/Tgroup1/Sgroup1");
    case PyramidFolder::Sgroup2: return base + QStringLiteral("/Tgroup1/Sgroup2");
    }
    return base;
}

namespace {

using F = KmlPyramidFields;
using P = PyramidFolder;

// The path and href lists point Sgroup2 at the Sgroup1 folder, and they name no Level2048 or
// Level4096 field, so a 1024 run fills none of those.
KmlClass make1024()
{
    // Three levels; every image lies in Sgroup1, which also stands in for
    // Sgroup2 (this pyramid has none). Nothing fades.
    return KmlClass{
        TileClass::Size1024,
        1024,
        {
            {P::Base, P::Sgroup1, 0, false, false},
            {P::Base, P::Sgroup1, 102, false, false},
            {P::Sgroup1, P::Sgroup1, 134, false, false},
        },
        false,
        false,
        QStringLiteral("KML files was written successfully..."),
        {{&F::Level1024Path, P::Base}, {&F::Sgroup1Path, P::Sgroup1}, {&F::Sgroup2Path, P::Sgroup1}},
        {{&F::Level1024Href, P::Base}, {&F::Sgroup1Href, P::Sgroup1}, {&F::Sgroup2Href, P::Sgroup1}},
    };
}

KmlClass make2048()
{
    // Four levels; the two deepest fade in when HIGH, and so do the links
    // between them.
    return KmlClass{
        TileClass::Size2048,
        2048,
        {
            {P::Base, P::Tgroup1, 0, false, false},
            {P::Base, P::Sgroup1, 102, false, false},
            {P::Sgroup1, P::Sgroup1, 134, true, true},
            {P::Sgroup2, P::Sgroup2, 198, true, false},
        },
        false,
        false,
        QStringLiteral("KML files were written successfully..."),
        {{&F::Level2048Path, P::Base},
         {&F::Level1024Path, P::Tgroup1},
         {&F::Sgroup1Path, P::Sgroup1},
         {&F::Sgroup2Path, P::Sgroup2}},
        {{&F::Level2048Href, P::Base},
         {&F::Level1024Href, P::Tgroup1},
         {&F::Sgroup1Href, P::Sgroup1},
         {&F::Sgroup2Href, P::Sgroup2}},
    };
}

// Unlike the path list, the href list has no entry for the Base folder, so Level4096 has a stored
// path but no href.
KmlClass make4096()
{
    // Five levels spread over Tgroup2 and Tgroup1; every node and every link
    // fades when HIGH, and the root itself waits for 384 pixels.
    return KmlClass{
        TileClass::Size4096,
        4096,
        {
            {P::Tgroup2, P::Tgroup2, 0, true, true},
            {P::Tgroup2, P::Tgroup2, 102, true, true},
            {P::Tgroup1, P::Sgroup1, 134, true, true},
            {P::Sgroup1, P::Sgroup1, 198, true, true},
            {P::Sgroup2, P::Sgroup2, 316, true, false},
        },
        true,
        true,
        QStringLiteral("KML files were written successfully..."),
        {{&F::Level4096Path, P::Base},
         {&F::Level2048Path, P::Tgroup2},
         {&F::Level1024Path, P::Tgroup1},
         {&F::Sgroup1Path, P::Sgroup1},
         {&F::Sgroup2Path, P::Sgroup2}},
        {{&F::Level2048Href, P::Tgroup2},
         {&F::Level1024Href, P::Tgroup1},
         {&F::Sgroup1Href, P::Sgroup1},
         {&F::Sgroup2Href, P::Sgroup2}},
    };
}

} // namespace

// Local statics are initialised once, on the first call, and that initialisation is thread-safe in
// C++11. A TileClass value outside the three cases gets the 2048 table.
const KmlClass& KmlClassFor(TileClass id)
{
    static const KmlClass c1024 = make1024();
    static const KmlClass c2048 = make2048();
    static const KmlClass c4096 = make4096();
    switch (id) {
    case TileClass::Size1024: return c1024;
    case TileClass::Size2048: return c2048;
    case TileClass::Size4096: return c4096;
    }
    return c2048;
}

} // namespace zr
