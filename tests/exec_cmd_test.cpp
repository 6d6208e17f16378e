#include "platform/qt/QtPlatform.h"
#include "shell/CommandRunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>

namespace zr {
namespace {

QStringList readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

TEST(ExecCmd, ArgumentsWorkingFolderAndEnvironmentReachTheChild)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath("out.txt");
    // The child prints each argument on its own line, its folder, and a variable.
    const QString script = QStringLiteral(
        "for a in \"$@\"; do echo \"arg:$a\"; done > \"$OUT\"; pwd >> \"$OUT\"; "
        "echo \"env:$MAGICK_TMPDIR\" >> \"$OUT\"; exit 3");
    qputenv("OUT", QFile::encodeName(out));
    qputenv("MAGICK_TMPDIR", "/scratch/zr test");
    QtProcessRunner runner;
    const ProcessResult r =
        ExecCmd(runner, {"/bin/sh", "-c", script, "sh", "-tfw", "my image.tif"}, dir.path());
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 3);
    const QStringList lines = readLines(out);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "arg:-tfw");
    EXPECT_EQ(lines[1], "arg:my image.tif"); // a blank does not split the argument
    EXPECT_EQ(QDir(lines[2]).canonicalPath(), QDir(dir.path()).canonicalPath());
    EXPECT_EQ(lines[3], "env:/scratch/zr test");
}

TEST(ExecCmd, MissingProgramReportsNotStarted)
{
    QtProcessRunner runner;
    const ProcessResult r = ExecCmd(runner, {"/nonexistent/tool", "-tfw", "a.tif"}, QString());
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(ExecCmd(runner, {}, QString()).started);
}

TEST(ExecCmd, TheEndOfTheToolsErrorOutputIsKept)
{
    // A tool's reason reaches the caller; its ordinary output does not, and
    // a flood of errors keeps only its end.
    const struct {
        const char* name;
        const char* script;
        int exitCode;
        const char* ends;
    } cases[] = {
        {"a short reason", "echo 'written'; echo \"cannot open 'a.tif': Permission denied\" >&2; exit 1", 1,
         "cannot open 'a.tif': Permission denied\n"},
        {"a flood", "i=0; while [ $i -lt 20000 ]; do echo \"line $i of noise\" >&2; i=$((i+1)); done; "
                    "echo 'the last reason' >&2; exit 4",
         4, "line 19999 of noise\nthe last reason\n"},
        {"nothing said", "exit 0", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QtProcessRunner runner;
        const ProcessResult r = ExecCmd(runner, {"/bin/sh", "-c", c.script}, QString());
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.exitCode, c.exitCode);
        if (*c.ends)
            EXPECT_TRUE(r.errors.endsWith(QString::fromUtf8(c.ends))) << r.errors.right(200).toStdString();
        else
            EXPECT_TRUE(r.errors.isEmpty()) << r.errors.toStdString();
        EXPECT_FALSE(r.errors.contains("written"));
        EXPECT_LE(r.errors.size(), 8192);
    }
}

// A caller that watches a tool is asked over and over while it runs; its
// stop ends the tool: asked to end, or killed after the grace when it will not.
TEST(ExecCmd, AWatchedToolRunsOnOrIsEnded)
{
    // A tool that runs for half a minute and then writes END, unless it is
    // ended first.
    const QString halfAMinute = QStringLiteral(
        "i=0; while [ $i -lt 600 ]; do sleep 0.05 & wait $!; i=$((i+1)); done; echo END >> \"$LOG\"");
    const struct {
        const char* name;
        QString script;
        int stopAtAsk; // 0: never
        bool stopped;
        int exitCode;
        const char* log; // END: it ran to its own end; TERM: it was asked to end
        int minEndMs;    // from the stop to the return
    } cases[] = {
        {"left to its end", "sleep 1; echo END >> \"$LOG\"; exit 5", 0, false, 5, "END\n", 0},
        {"ended when asked", "trap 'echo TERM >> \"$LOG\"; exit 0' TERM; " + halfAMinute, 3, true, -1, "TERM\n", 0},
        // Given the grace before it is killed.
        {"killed when it will not end", "trap '' TERM; " + halfAMinute, 3, true, -1, "", 450},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString log = dir.filePath("log");
        qputenv("LOG", QFile::encodeName(log));
        QtProcessRunner runner;
        QElapsedTimer sinceStop;
        int asked = 0;
        const ProcessResult r = ExecCmd(runner, {"/bin/sh", "-c", c.script}, QString(), [&] {
            if (++asked != c.stopAtAsk)
                return true;
            sinceStop.start();
            return false;
        });
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.stopped, c.stopped);
        EXPECT_EQ(r.exitCode, c.exitCode);
        QFile written(log);
        written.open(QIODevice::ReadOnly);
        EXPECT_EQ(written.readAll().toStdString(), c.log);
        if (!c.stopped) {
            // Asked often enough that a close is answered at once: some
            // twenty times in the tool's second here, where a tool nobody
            // watches is looked in on four times.
            EXPECT_GE(asked, 5);
        } else {
            ASSERT_TRUE(sinceStop.isValid());
            EXPECT_GE(sinceStop.elapsed(), c.minEndMs);
        }
    }
}

// The program is killed while a tool runs (the decoder, mid-slice): the
// tool ends with it instead of writing on where the run was.
TEST(ExecCmd, AToolEndsWhenTheProgramIsKilled)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pidFile = dir.filePath("tool.pid");
    QProcess program;
    program.start(QCoreApplication::applicationDirPath() + "/run_tool",
                  {"/bin/sh", "-c", "echo $$ > \"$0.part\" && mv \"$0.part\" \"$0\" && exec sleep 30", pidFile});
    ASSERT_TRUE(program.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(pidFile) && waited.elapsed() < 20000)
        QThread::msleep(10);
    ASSERT_TRUE(QFile::exists(pidFile));
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const qint64 tool = f.readAll().trimmed().toLongLong();
    ASSERT_GT(tool, 0);
    const auto running = [&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(tool));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        // A zombie has ended; only whoever reaps it has not looked yet.
        return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
    };
    ASSERT_TRUE(running());
    program.kill();
    program.waitForFinished();
    waited.restart();
    while (running() && waited.elapsed() < 10000)
        QThread::msleep(10);
    EXPECT_FALSE(running());
    if (running())
        ::kill(pid_t(tool), SIGKILL);
}

} // namespace
} // namespace zr

namespace zr {
namespace {

// The desktop's opener as xdg-open answers: its exit code decides whether a
// file counts as opened; one still running after the wait has found a viewer.
TEST(DesktopOpen, TheOpenersAnswerIsWhetherTheFileWasOpened)
{
    struct Case {
        const char* body;
        bool opened;
    };
    const Case cases[] = {
        {"exit 0", true},
        {"exit 3", false}, // no program set for the kind of file
        {"exit 4", false}, // the program set for it failed
        {"exec sleep 5", true},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString kml = dir.filePath("root.kml");
    QFile(kml).open(QIODevice::WriteOnly);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(dir.path()) + ":" + oldPath);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const QString opener = dir.filePath("xdg-open");
        QFile f(opener);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("#!/bin/sh\necho \"$1\" > \"$0.arg\"\n") + c.body + "\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::remove(opener + ".arg");
        QtShell shell;
        shell.openerWaitMs = 1000;
        EXPECT_EQ(shell.open(kml), c.opened);
        EXPECT_EQ(readLines(opener + ".arg"), QStringList({kml}));
    }
    qputenv("PATH", oldPath);
}

} // namespace
} // namespace zr
