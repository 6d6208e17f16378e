#pragma once
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>

namespace zr {

// The window-level variables of the main window: the project data and run
// state that every command reads and writes. Visible and hidden controls
// (paths, names, options, lists) stay widgets of the main window.
// Flags are 0 or 1, tested for equality with 1.
struct ProjectState {
    // Pyramid folders, no trailing "/".
    QString Level4096Path;
    QString Level2048Path;
    QString Level1024Path;
    QString Sgroup1Path;
    QString Sgroup2Path;
    // Href forms of the folders above (HrefBase).
    QString Level2048Href;
    QString Level1024Href;
    QString Sgroup1Href;
    QString Sgroup2Href;
    // Base names of the image or piece being split at each level.
    QString Level4096Name;
    QString Level2048Name;
    QString Level1024Name;
    QString SlicePattern;
    int32_t PieceSize = 0;
    int32_t SliceSize = 0;

    float SkipCheck6Click = 0;
    float TilesDirMode = 0;
    float MultiDirMode = 0;
    QString ResultKmlPath;
    int16_t LargeImageFlag = 0;
    // SizeClassFlags.
    float SizeClass4096 = 0;
    float SizeClass2048 = 0;
    float SizeClass1024 = 0;
    float KmlOnlyMode = 0;
    float SingleImageMode = 0;
    QString PartialEdgeFlag = QStringLiteral("0");
    float LargeImageMode = 0;
    float ProjectLoadPending = 0;

    // ProjectBounds: invalid until a KML writer starts them at 180, 90, -180, -90.
    QVariant BoundsWest;
    QVariant BoundsSouth;
    QVariant BoundsEast;
    double BoundsNorth = 0;

    // Facts of the last measured image.
    uint8_t ImgFileNum = 0;
    QByteArray ImgHeaderBytes;
    int32_t ImgHeight = 0;
    int32_t ImgWidth = 0;
    int32_t ImgDpi = 0;
    uint8_t ImgBits = 0;
    bool ImgGray = false;

    QByteArray BenchPixels;
};

// Stores a value a command reports, leaving the field alone when it reports none.
template <typename T, typename U>
void AssignIfSet(const std::optional<T>& value, U& field)
{
    if (value)
        field = *value;
}

} // namespace zr
