#include "platform/qt/QtPlatform.h"
#include "shell/CommandRunner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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

} // namespace
} // namespace zr
