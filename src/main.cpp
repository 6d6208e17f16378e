/*
 * Starts the program in order: allocator tuning, the Qt application and its name, MagickStartup
 * with the executable's folder, the main window on the Qt platform, a startup tip, then the event
 * loop.
 */
#include "platform/Magick.h"
#include "platform/MemoryReserve.h"
#include "platform/qt/QtPlatform.h"
#include "shell/gui/MainWindow.h"
#include "shell/gui/TipWindow.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Before any thread starts.
    zr::TuneAllocator();
    QApplication app(argc, argv);
    QApplication::setApplicationName(zr::kAppTitle);
    zr::MagickStartup(QCoreApplication::applicationDirPath());
    zr::QtPlatform machine;
    zr::MainWindow frmMain(machine.platform());
    frmMain.start();
    zr::ShowTipAtStartup(frmMain, frmMain.platform());
    return app.exec();
}
