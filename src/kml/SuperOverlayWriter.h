#pragma once
#include "kml/KmlClass.h"
#include "kml/SourceTiles.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace zr {

class Publication;

// What the "Make KML" handlers read from the main window and the project
// state before a run. Names follow the window's fields.
struct KmlRunRequest {
    TileClass tileClass = TileClass::Size2048;

    float SingleImageMode = 0; // read by the 1024 and 2048 classes only
    QString projdir;           // folder of the project image
    QString imagename;         // its base name; also the root's <name>
    QString Projectimage;      // its path (its extension is the tile's)
    QString tilesdirr;
    QString projname;

    bool Check2 = false;  // "Multiple Tiles Directories"
    QString tilescount;   // index of the List2 folder, as typed
    QStringList List2;

    // The class's pyramid base as the caller left it (Level1024Path,
    // Level2048Path or Level4096Path); used by the one-tiles-folder run.
    QString levelPath;
    // The folder File1 shows when the run starts. A single-image run of the
    // 1024 or 2048 class handles the project image only when File1 lists at
    // least one tile; "" stands for projdir.
    QString fileListFolder;
    // The images of a tiles folder the user chose to leave out for want of a
    // world file (cleaned paths): a folder run draws none of them.
    QStringList leftOut;

    bool Check1 = false; // "Host tiles on webserver"
    QString Text11;      // the server URL
    QString Combo4;      // display order; HIGH only when exactly "HIGH"
    bool Check3 = false; // "Open KML file when finished"
};

// The main window's part during a run; every hook may be left empty.
struct KmlRunHooks {
    // Text for the first status-bar panel, as soon as it changes.
    std::function<void(const QString&)> status;
    // Let pending window events run.
    std::function<void()> yield;
    // The close of a writer's run of its own (no publication): asked after
    // each yield, true once the run is to end early. The writer then ends at
    // once, without a message and without writing the root. With a
    // publication, the publication decides.
    std::function<bool()> stopRequested;
    // Make the missing .tfw of a GeoTIFF (listgeo -tfw fileName in folder);
    // called at most once per tile, before the tile is looked at again.
    std::function<void(const QString& folder, const QString& fileName)> makeWorldFile;
    // Where the files take their places: the run's the writer is a step of
    // (a refused run fails it); without one the writer's run is its own.
    Publication* publication = nullptr;
};

struct KmlWriteResult {
    bool written = false;   // the root and every node file were written
    // Every file was made, but the run had failed: the earlier ones under
    // their names were kept, so none took its place.
    bool withheld = false;
    QString rootPath;       // SuperOverlayRoot of the run ("" when no mode was chosen)
    QString fileListFolder; // the folder File1 is pointed at for the run
    QString statusText;     // last text of the first status-bar panel
    QStringList messages;   // OK message boxes to show, in order
    ProjectBounds bounds;   // union of the tiles written; the start values after a refusal
    KmlPyramidFields fields; // folders and hrefs to store back
    // Check3 was ticked and the root was written: it becomes ResultKmlPath
    // and is opened through the shell.
    bool openRoot = false;
    int tilesRead = 0;
    int nodeFilesWritten = 0;
    // The images the node files draw, and those found in the pyramid's format.
    int imagesPlanned = 0;
    int imagesInFormat = 0;
};

// Writes the KML super-overlay of a cut tile pyramid of the request's class: one
// node file per pyramid node and the root. Every world file is read and
// range-tested, Tgroup1.txt and the kml folders are checked before anything
// is written; the node files are written under hidden names and take their
// places together once all are written, the earlier root down meanwhile, and
// the root goes up last. A refused or stopped run leaves every file as it was.
KmlWriteResult WriteSuperOverlay(const KmlRunRequest& request, const KmlRunHooks& hooks = {});

// The root KML WriteSuperOverlay writes for the request; "" when it would
// write none.
QString SuperOverlayRootOf(const KmlRunRequest& request);
// Every root a run over the tiles folder may write there: a one-folder
// run's, and a folder-list run's of each index whose root is there now.
QStringList SuperOverlayRootsIn(const QString& folder, const QString& projname);

// Message texts shown by the writer.
namespace kmltext {
inline const QString Generating = QStringLiteral("Generating kml files...");
inline const QString Failed = QStringLiteral("...");
inline const QString ProjectionStatus =
    QStringLiteral("Transformatiom was not complete due to Error is Image Projection...");
inline const QString Wgs84Message = QStringLiteral(
    "There are images not using 'WGS84 Datum Projection'. Google Earth requires a raster in TIFF, "
    "JPEG, or PNG format with a WGS84 Lat/Lon Coordinate Reference System (WGS84 Geographic). If you "
    "are using some projection other than Lat/Lon Google Earth will not be able to display your image "
    "correctly!");
inline const QString NoFolder =
    QStringLiteral("No folder is chosen for the tiles or the KML files. No KML file was written.");
QString MissingWorldFile(const QString& path);
QString UnusableWorldFile(const QString& path, const QString& why);
QString OffGlobeWorldFile(const QString& path, const QString& why);
QString MissingMarker(const QString& path);
QString EmptyMarker(const QString& path);
QString MissingFolder(const QString& path);
QString NoSourceTile(const QString& folder);
QString NoListEntry(const QString& index);
// root: what stands at the root now, as the end of a sentence (Publication::rootText).
QString WriteFailed(const QString& path, const QString& why, const QString& root);
// lost: where the earlier files that could not be put back are, when any.
QString RootNotSetAside(const QString& path, const QString& why, const QString& lost);
// Every file was written, but not every node's image was found in the
// pyramid's format (the format Tgroup1.txt names).
QString ImagesMissing(int found, int planned, const QString& format, int asPng);
inline const QString ImagesMissingStatus =
    QStringLiteral("KML files were written, but tile images are missing...");
inline const QString WithheldStatus =
    QStringLiteral("KML files were not written: the run failed, and its earlier KML files were kept...");
} // namespace kmltext

} // namespace zr
