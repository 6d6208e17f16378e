/*
 * Puts tools built beside the test binaries into a fake machine, lets that machine or the test
 * start real processes, and makes georeferenced JPEG 2000 sources with gdal_translate.
 */
#include "StandInTools.h"

#include "FakePlatform.h"
#include "IntakeFixtures.h"
#include "platform/NumberText.h"
#include "platform/qt/QtPlatform.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace zr::test {

QString BuiltToolPath(const QString& name)
{
    return QCoreApplication::applicationDirPath() + "/" + name;
}

void InstallTool(FakeMachine& machine, const QString& name)
{
    ASSERT_TRUE(QFile::exists(BuiltToolPath(name))) << name.toStdString() << " was not built";
    // A symlink, so the fake program folder runs the built binary itself; a failed ASSERT returns
    // from this helper only, not from the calling test.
    ASSERT_TRUE(QFile::link(BuiltToolPath(name), machine.programDir() + "/" + name));
}

void UseRealProcesses(FakeMachine& machine)
{
    FakeProcessRunner& runner = machine.processes;
    machine.processes.handler = [&runner](const QStringList& argv, const QString& dir) {
        QtProcessRunner real;
        // Each call starts a real process, waiting as the latest call recorded by the fake runner
        // asks.
        return real.run(argv, dir, runner.calls.back().keepWaiting);
    };
}

ToolRun RunTool(const QString& program, const QStringList& args, const QString& workingDir)
{
    QProcess p;
    p.setWorkingDirectory(workingDir);
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(120000));
    // Waits at most two minutes; the exit code is -1 when the process did not exit normally.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardError())};
}

QString MakeJpeg2000(const QString& path, const QString& fromPng, double west, double north, double pixel)
{
    const ToolRun r = RunTool("gdal_translate",
                              {"-q", "-of", "JP2OpenJPEG", "-co", "QUALITY=100", "-co", "REVERSIBLE=YES", fromPng, path},
                              QString());
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    QFile::remove(path + ".aux.xml");
    // The last three characters become j2w: out.jp2 gets out.j2w beside it.
    WriteWorld(path.left(path.size() - 3) + "j2w", WorldLines(west, north, pixel));
    return path;
}

} // namespace zr::test
