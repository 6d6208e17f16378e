/*
 * Turns a failed hand-off to the desktop into a message for the user. Each Open function asks the
 * Shell to open the path and only when it answers false shows the matching message with an
 * exclamation icon and returns false.
 */
#include "Shell.h"

#include "Prompt.h"

#include <QUrl>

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

// A scheme such as "http" (more than one letter) is taken as a web address, while a path such as
// "C:/help.html" has the one-letter scheme "C".
QString NoBrowserMessage(const QString& pathOrUrl)
{
    // A scheme of one letter is a drive, not an address.
    if (QUrl(pathOrUrl).scheme().size() > 1)
        return QStringLiteral("The web page %1 could not be opened: no web browser is set to open web "
                              "addresses. Install a web browser and set it as the default browser, then open "
                              "the address from there.")
            .arg(pathOrUrl);
    // Anything else, including a plain path with no scheme, is taken as the help file.
    return QStringLiteral("The help file %1 could not be opened: no program is set to open HTML files. "
                          "Install a web browser and set it to open .html files, then open the file from there.")
        .arg(pathOrUrl);
}

bool OpenInBrowser(Shell& shell, Prompt& prompt, const QString& pathOrUrl)
{
    if (shell.open(pathOrUrl))
        return true;
    prompt.message(NoBrowserMessage(pathOrUrl), PromptIcon::Exclamation);
    return false;
}

} // namespace zr
