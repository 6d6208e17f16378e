#pragma once
// What the tests of a whole run through the window share: georeferenced
// sources, and the folder and list pickers answered as a user answers them.
#include "support/WindowFixture.h"

#include <QString>
#include <QStringList>

namespace zr::test {

// A JPEG of the salted pattern with a world file placing its north-west
// corner at (west, 50), 0.0001 degrees a pixel; its path.
QString GeoJpeg(const QString& folder, const QString& name, int w, int h, double west, int salt);
// A 1100 x 1100 JPEG 2000 of the same kind, written by GDAL; its path.
QString GeoJpeg2000(const QString& folder, const QString& name, double west, int salt);

// Opens a tiles folder, as the folder button does.
void OpenFolder(StartedWindow& s, const QString& folder);
// Makes the list of tiles folders and the output folder dir, as Multiple's
// buttons do.
void ListFolders(StartedWindow& s, const QString& dir, const QStringList& folders);

// The hidden part files of a run under a folder.
QStringList PartFilesUnder(const QString& folder);

} // namespace zr::test
