#include "Shell.h"

#include "Prompt.h"

namespace zr {

QString NoKmlViewerMessage(const QString& kmlPath)
{
    return QStringLiteral("The KML file %1 was written but could not be opened: no program is set to open "
                          "KML files. Install Google Earth (or another KML viewer) and set it to open .kml "
                          "files, then open the file from there.")
        .arg(kmlPath);
}

bool OpenKmlFile(Shell& shell, Prompt& prompt, const QString& kmlPath)
{
    if (shell.open(kmlPath))
        return true;
    prompt.message(NoKmlViewerMessage(kmlPath), PromptIcon::Exclamation);
    return false;
}

} // namespace zr
