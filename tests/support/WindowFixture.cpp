/*
 * Writes a settings.ini naming the scratch folder before each main window is built and started.
 */
#include "WindowFixture.h"

#include <QFile>

namespace zr::test {

void WriteUsableSettings(const QString& programDir, const QString& scratchFolder)
{
    QFile ini(programDir + "/settings.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(("1024\r\n100\r\n\r\n\r\n4096x4096\r\n 16711935 \r\nJPG\r\n" + scratchFolder + "\r\n").toUtf8());
}

void StartedWindowTest::SetUp()
{
    ASSERT_TRUE(scratch.isValid());
    ASSERT_TRUE(data.isValid());
    // Written only after both temporary folders are checked, and before the window exists.
    WriteUsableSettings(machine.programDir(), scratch.path());
    w = std::make_unique<MainWindow>(machine.platform());
    w->start();
}

StartedWindow::StartedWindow()
{
    WriteUsableSettings(machine.programDir(), scratch.path());
    w = std::make_unique<MainWindow>(machine.platform());
    w->start();
}

} // namespace zr::test
