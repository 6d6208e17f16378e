// Runs the program's window in a process of its own and kills that process
// (SIGKILL) as the first KML file of its run is about to take its place: the
// hidden files a program killed while it writes its KML files leaves, for the
// tests of the runs after it.
//
//   killed_run folder <tiles folder>   opens the folder, presses Transform
//   killed_run image <image>           opens the image, presses Transform
//   killed_run regenerate <image>      opens the image, presses Re-Generate
//
// It is never meant to end by itself: it exits 2 when it cannot begin, and 3
// (printing the prompts and the status) when its run ended with no KML file
// placed.
#include "platform/Magick.h"
#include "platform/MemoryReserve.h"
#include "shell/run/Publication.h"
#include "shell/gui/MainWindow.h"
#include "support/RunFixtures.h"

#include <QApplication>
#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    zr::TuneAllocator();
    QApplication app(argc, argv);
    zr::MagickStartup(QCoreApplication::applicationDirPath());
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2)
        return 2;
    const QString& mode = args[0];
    const QString& path = args[1];

    zr::test::StartedWindow s;
    s.machine.prompt.acceptAllMessages = true;
    zr::Publication::SetBeforePlacing([](const QString& target) {
        if (target.endsWith(QLatin1String(".kml")))
            ::kill(::getpid(), SIGKILL);
    });
    if (mode == QLatin1String("folder")) {
        zr::test::OpenFolder(s, path);
        s.w->Command25_Click();
    } else if (mode == QLatin1String("image") || mode == QLatin1String("regenerate")) {
        s.machine.dialogs.openAnswers.push_back(path);
        s.w->mnuFileOpen_Click();
        if (mode == QLatin1String("image"))
            s.w->Command25_Click();
        else
            s.w->Command30_Click();
    } else {
        return 2;
    }
    for (const QString& text : s.machine.prompt.texts())
        std::printf("prompt: %s\n", qPrintable(text));
    std::printf("status: %s\n", qPrintable(s.w->statusText()));
    return 3;
}
