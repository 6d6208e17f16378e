#include "platform/Magick.h"
#include "platform/qt/QtPlatform.h"
#include "shell/gui/MainWindow.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(zr::kAppTitle);
    zr::MagickStartup(QCoreApplication::applicationDirPath());
    zr::QtPlatform machine;
    zr::MainWindow frmMain(machine.platform());
    frmMain.start();
    return app.exec();
}
