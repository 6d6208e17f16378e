#pragma once
#include <QString>

namespace zr {

class Prompt;

// Opens a file or address with the program the desktop associates with it.
class Shell {
public:
    virtual ~Shell() = default;
    // False when the desktop could not open it (no program set for the kind
    // of file, or no desktop opener at all).
    virtual bool open(const QString& pathOrUrl) = 0;
};

// What is shown when a KML file could not be handed to a viewer.
QString NoKmlViewerMessage(const QString& kmlPath);

// Opens a written KML file; says so when nothing could open it.
bool OpenKmlFile(Shell& shell, Prompt& prompt, const QString& kmlPath);

// What is shown when the help file or a web address could not be handed to a
// browser.
QString NoBrowserMessage(const QString& pathOrUrl);

// Opens the help file or a web address; says so when nothing could open it.
bool OpenInBrowser(Shell& shell, Prompt& prompt, const QString& pathOrUrl);

} // namespace zr
