/*
 * Finds the listgeo tool, preferring an executable file in the program folder over PATH, and runs
 * it with -tfw in the image's folder to write a world file.
 */
#include "GeoTiffWorldFile.h"

#include "shell/CommandRunner.h"
#include "shell/PathHelpers.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace zr {

QString ListgeoPath(const QString& programDir)
{
    const QString local = JoinPath(programDir, QStringLiteral("listgeo"));
    if (QFileInfo(local).isExecutable() && QFileInfo(local).isFile())
        return local;
    return QStandardPaths::findExecutable(QStringLiteral("listgeo"));
}

ProcessResult RunListgeo(ProcessRunner& runner, const QString& programDir, const QString& folder,
                         const QString& fileName)
{
    const QString tool = ListgeoPath(programDir);
    // No tool gives a default ProcessResult, and nothing is started.
    if (tool.isEmpty())
        return {};
    return ExecCmd(runner, {tool, QStringLiteral("-tfw"), fileName}, folder);
}

} // namespace zr
