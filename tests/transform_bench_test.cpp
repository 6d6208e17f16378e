// The benchmark driver, run as a person runs it, on the images that need the
// program folder's tools: a JPEG 2000 (the decoder) and an ERDAS image (the
// converter). It must cut them as the window does, and its peak memory must
// take in the tool processes, not the driver's own part alone.
#include "support/IntakeFixtures.h"
#include "support/KmlChecks.h"
#include "support/StandInTools.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace zr {
namespace {

using namespace zr::test;

struct DriverRun {
    int exitCode = -1;
    QString out;
    QString err;
    long maxRssKiB = 0; // the kernel's peak for the driver and its tools, as /usr/bin/time shows it
};

// Runs the built driver in its own process and takes the kernel's account
// of it when it ends.
DriverRun RunDriver(const QStringList& args, const QString& folder)
{
    DriverRun run;
    const QByteArray program = QFile::encodeName(BuiltToolPath("transform_bench"));
    const QByteArray outPath = QFile::encodeName(folder + "/driver.out");
    const QByteArray errPath = QFile::encodeName(folder + "/driver.err");
    std::vector<QByteArray> owned{program};
    for (const QString& a : args)
        owned.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : owned)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << program.constData();
    if (spawned != 0)
        return run;
    int status = 0;
    struct rusage usage {};
    EXPECT_EQ(wait4(pid, &status, 0, &usage), pid);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.maxRssKiB = usage.ru_maxrss;
    QFile out(folder + "/driver.out");
    QFile err(folder + "/driver.err");
    if (out.open(QIODevice::ReadOnly))
        run.out = QString::fromUtf8(out.readAll());
    if (err.open(QIODevice::ReadOnly))
        run.err = QString::fromUtf8(err.readAll());
    return run;
}

QString MakeJp2(const QString& folder, const QString& base)
{
    MakeImage(folder + "/" + base + ".src.png", 2048, 2048, "gradient:navy-orange");
    MakeJpeg2000(folder + "/" + base + ".jp2", folder + "/" + base + ".src.png", 10, 50, 0.0001);
    QFile::remove(folder + "/" + base + ".src.png");
    return folder + "/" + base + ".jp2";
}

QString MakeErdas(const QString& folder, const QString& base)
{
    const QString geo = MakeGeoTiff(folder + "/" + base + ".src.tif", 2048, 2048, 10, 50, 0.0001);
    const ToolRun r = RunTool("gdal_translate", {"-q", "-of", "HFA", "-expand", "rgb", geo, base + ".img"}, folder);
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    QFile::remove(geo);
    QFile::remove(folder + "/" + base + ".img.aux.xml");
    return folder + "/" + base + ".img";
}

struct Case {
    const char* name;
    QString (*make)(const QString& folder, const QString& base);
    const char* root; // the tree's root KML, relative to the image's folder
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class TransformBenchTest : public ::testing::TestWithParam<Case> {};

TEST_P(TransformBenchTest, CutsThroughTheProgramFolderToolsAndCountsThem)
{
    ASSERT_TRUE(QFile::exists(BuiltToolPath("transform_bench"))) << "transform_bench was not built";
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString folder = data.path() + "/images";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString image = GetParam().make(folder, "scan");

    const DriverRun run = RunDriver({image}, data.path());
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();

    const QString root = folder + "/" + GetParam().root;
    ASSERT_TRUE(QFile::exists(root)) << root.toStdString();
    EXPECT_FALSE(ParseKml(root).links.empty()) << root.toStdString();
    const KmlWalk walk = WalkSuperOverlay(root);
    EXPECT_GE(walk.depth, 2);
    EXPECT_TRUE(walk.withoutOverlay.isEmpty()) << walk.withoutOverlay.join(" ").toStdString();

    const QRegularExpression line(
        R"(^transform scan\.\w+ \(JPG\): [0-9.]+ s, peak memory (\d+) MiB \(program (\d+) MiB, largest tool (\d+) MiB\)$)",
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(run.out);
    ASSERT_TRUE(m.hasMatch()) << run.out.toStdString();
    const long total = m.captured(1).toLong();
    const long program = m.captured(2).toLong();
    const long tool = m.captured(3).toLong();
    EXPECT_GT(program, 0);
    // The decoder or converter ran as a process of its own, and it is counted.
    EXPECT_GT(tool, 0);
    EXPECT_GE(total, program + tool);
    EXPECT_LE(total, program + tool + 1);
    const long outsideMiB = run.maxRssKiB / 1024;
    EXPECT_LE(program, outsideMiB);
    EXPECT_LE(tool, outsideMiB);
    // What the kernel saw of the driver and its tools lies within the report,
    // unless the floor's decode ran after the report was made.
    if (!run.out.contains("\nfloor ")) {
        EXPECT_GE(total, outsideMiB) << run.out.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, TransformBenchTest,
                         ::testing::Values(Case{"Jpeg2000", MakeJp2, "DefaultB/Default.kml"},
                                           Case{"Erdas", MakeErdas, "scan.kml"}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace zr
