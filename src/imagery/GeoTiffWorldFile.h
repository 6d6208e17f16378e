#pragma once
#include "platform/ProcessRunner.h"

#include <QString>
#include <QStringList>

namespace zr {

// The tool that writes a GeoTIFF's world file: the program folder's own copy
// first, then the one on PATH; "" when neither exists.
QString ListgeoPath(const QString& programDir);

// listgeo -tfw <name>, run in the image's folder with the file name as it is
// on disk; it writes <base>.tfw there. Not started when the tool is missing
// or could not be started; callers look for the world file either way.
ProcessResult RunListgeo(ProcessRunner& runner, const QString& programDir, const QString& folder,
                         const QString& fileName);

} // namespace zr
