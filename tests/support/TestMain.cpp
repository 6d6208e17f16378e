#include "platform/Magick.h"
#include "platform/MemoryReserve.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Every test binary runs headless, with its own HOME, and with ImageMagick
// started on the program's own policy (copied beside the binaries).
int main(int argc, char** argv)
{
    // Before any thread starts.
    zr::TuneAllocator();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("XDG_CONFIG_HOME");
    QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty("ZEMORA_KEEP_HOME"))
        qputenv("HOME", QFile::encodeName(home.path()));
    QApplication app(argc, argv);
    zr::MagickStartup(QCoreApplication::applicationDirPath());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
