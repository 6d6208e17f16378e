/*
 * Tests how a MrSID image is measured through an external decoder. MrSidProbeArgs builds the
 * decoder's argument list, and ParseMrSidLog reads a width and height from the lines of its log.
 * MrSidProbe then runs a fake decoder, a shell script, with a real process runner and a fake event
 * pump. The tests check that the probe works in a private folder, retries while no log appears,
 * and refuses a missing decoder or image. Loadf must reach the same size for .sid and .JP2 files.
 */
#include "imagery/ImageMeasure.h"
#include "imagery/MrSidProbe.h"
#include "platform/qt/QtPlatform.h"
#include "support/FakePlatform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zr {
namespace {

TEST(MrSidProbeArgs, DecodeOnePixelWithWorldFileAndLog)
{
    // The decoder sits in the program folder. It decodes a single 1x1 pixel at 0,0 into 1.jpg with
    // a world file and logs to info.txt, and the image path with its space stays one argument.
    EXPECT_EQ(MrSidProbeArgs("/opt/zr", "/data/my map.sid"),
              (QStringList{"/opt/zr/mrsidgeodecode_win", "-i", "/data/my map.sid", "-o", "1.jpg",
                           "-wf", "-ulxy", "0", "0", "-wh", "1", "1", "-log", "info.txt"}));
}

TEST(MrSidLog, Table)
{
    // By these cases, keys match in any case and may be prefixed ("Image Width"). The first Height
    // line ends the walk, so a Width after it is ignored. Zero, fractions, non-numbers and a
    // missing key give no size.
    const struct {
        const char* name;
        QStringList lines;
        std::optional<std::pair<int, int>> want;
    } cases[] = {
        {"plain", {"Width: 12000", "Height: 9000"}, std::pair{12000, 9000}},
        {"keys in any case", {"WIDTH:  640 ", "height:480"}, std::pair{640, 480}},
        {"among other lines",
         {"MrSID decoder", "Input: a.sid", "Image Width: 3000", "Bands: 3", "Image Height: 2000",
          "Width: 1"},
         std::pair{3000, 2000}},
        {"height ends the walk", {"Height: 10", "Width: 20"}, std::nullopt},
        {"no height", {"Width: 20"}, std::nullopt},
        {"no width", {"Height: 20"}, std::nullopt},
        {"height not a number", {"Width: 20", "Height: big"}, std::nullopt},
        {"zero", {"Width: 0", "Height: 20"}, std::nullopt},
        {"fraction", {"Width: 20.5", "Height: 20"}, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto size = ParseMrSidLog(c.lines);
        // Presence is compared first, so the values below are read only when both sides have one.
        ASSERT_EQ(size.has_value(), c.want.has_value());
        if (size) {
            EXPECT_EQ(size->width, c.want->first);
            EXPECT_EQ(size->height, c.want->second);
        }
    }
}

// A program folder holding a fake decoder: a shell script that records its
// arguments and folder, and writes its outputs from the run given in
// LOG_FROM_RUN on (never when 0).
class MrSidProbeRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(program_.isValid());
        ASSERT_TRUE(images_.isValid());
        // The image only has to exist; the fake decoder never reads it.
        image_ = images_.filePath("my map.sid");
        writeFile(image_, "not really MrSID");
    }

    // Each run appends a line to runs, and the line count n is the run's number. Every run records
    // its folder and arguments. With logFromRun 0, or n below it, the script exits 1 with no
    // outputs. Otherwise it writes 1.jpg, 1.jgw and an info.txt of width 12000, height 9000 with
    // CRLF endings. With 3, runs one and two fail and the third writes.
    void installDecoder(int logFromRun)
    {
        const QString script = QStringLiteral(
            "#!/bin/sh\n"
            "runs=\"%1/runs\"\n"
            "echo x >> \"$runs\"\n"
            "n=$(wc -l < \"$runs\")\n"
            "pwd > \"%1/cwd\"\n"
            "printf '%s\\n' \"$@\" > \"%1/args\"\n"
            "[ %2 -eq 0 ] && exit 1\n"
            "[ \"$n\" -lt %2 ] && exit 1\n"
            "echo jpeg > 1.jpg\n"
            "printf '1\\r\\n0\\r\\n0\\r\\n-1\\r\\n0\\r\\n0\\r\\n' > 1.jgw\n"
            "printf 'MrSID decode\\r\\nWidth: 12000\\r\\nHeight: 9000\\r\\n' > info.txt\n")
                                   .arg(program_.path())
                                   .arg(logFromRun);
        const QString decoder = MrSidDecoderPath(program_.path());
        writeFile(decoder, script.toUtf8());
        // The owner execute bit is added so the runner can start the script.
        QFile::setPermissions(decoder, QFile::permissions(decoder) | QFile::ExeOwner);
    }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A missing runs file reads as empty, which counts as 0 runs.
    int runs() const { return int(readFile(program_.filePath("runs")).count('\n')); }

    QTemporaryDir program_;
    QTemporaryDir images_;
    QString image_;
    QtProcessRunner runner_;
    test::FakeEventPump events_;
};

TEST_F(MrSidProbeRun, ReadsTheSizeAndLeavesTheImageFolderAlone)
{
    // These user files share the decoder's output names; the size must still come from the
    // decoder's own log, with both files untouched.
    installDecoder(1);
    // Files of the user's that share the decoder's output names.
    writeFile(images_.filePath("info.txt"), "mine");
    writeFile(images_.filePath("1.jpg"), "mine too");
    const QStringList before = QDir(images_.path()).entryList(QDir::Files, QDir::Name);

    const auto size = MrSidProbe(image_, program_.path(), runner_, events_);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, 12000);
    EXPECT_EQ(size->height, 9000);
    EXPECT_EQ(runs(), 1);
    EXPECT_GE(events_.count, 2);

    EXPECT_EQ(QDir(images_.path()).entryList(QDir::Files, QDir::Name), before);
    EXPECT_EQ(readFile(images_.filePath("info.txt")), "mine");
    EXPECT_EQ(readFile(images_.filePath("1.jpg")), "mine too");

    const QStringList args = QString::fromUtf8(readFile(program_.filePath("args")))
                                 .split('\n', Qt::SkipEmptyParts);
    // The script records only "$@", which leaves out the program, hence the list is compared
    // without its first element.
    EXPECT_EQ(args, MrSidProbeArgs(program_.path(), image_).mid(1));
    // It ran in a private folder, which is gone afterwards.
    const QString cwd = QString::fromUtf8(readFile(program_.filePath("cwd"))).trimmed();
    // Canonical paths are compared so that a symlinked temporary folder cannot make two different
    // folders look the same.
    EXPECT_NE(QDir(cwd).canonicalPath(), QDir(images_.path()).canonicalPath());
    EXPECT_FALSE(QDir(cwd).exists());
}

TEST_F(MrSidProbeRun, RetriesUntilTheLogAppears)
{
    for (int logFrom : {3, 4}) {
        SCOPED_TRACE(logFrom);
        // The runs file is removed so each pass counts its runs from one.
        QFile::remove(program_.filePath("runs"));
        installDecoder(logFrom);
        const auto size = MrSidProbe(image_, program_.path(), runner_, events_);
        ASSERT_TRUE(size.has_value()); // a log is taken whenever it appears
        EXPECT_EQ(size->width, 12000);
        // The probe keeps running the decoder until a log appears, so four runs are allowed.
        EXPECT_EQ(runs(), logFrom);
    }
}

TEST_F(MrSidProbeRun, NoLogAfterFourRunsIsRefused)
{
    installDecoder(0);
    EXPECT_FALSE(MrSidProbe(image_, program_.path(), runner_, events_).has_value());
    // A decoder that never writes a log is run exactly four times before the probe gives up.
    EXPECT_EQ(runs(), 4);
}

TEST_F(MrSidProbeRun, MissingDecoderOrImageIsRefused)
{
    EXPECT_FALSE(MrSidDecoderPresent(program_.path()));
    EXPECT_FALSE(MrSidProbe(image_, program_.path(), runner_, events_).has_value());

    installDecoder(1);
    EXPECT_TRUE(MrSidDecoderPresent(program_.path()));
    // With a fake runner, a missing image is refused before any process is started.
    test::FakeProcessRunner fake;
    EXPECT_FALSE(MrSidProbe(images_.filePath("gone.sid"), program_.path(), fake, events_));
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(MrSidProbeRun, LoadfMeasuresSidAndJp2ThroughTheProbe)
{
    installDecoder(1);
    // The upper-case .JP2 extension must still be routed to the probe.
    const QString jp2 = images_.filePath("b.JP2");
    writeFile(jp2, "x");
    for (const QString& file : {image_, jp2}) {
        SCOPED_TRACE(file.toStdString());
        const auto m = Loadf(file, program_.path(), runner_, events_);
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->route, MeasureRoute::Probe);
        // Only the first two labels carry the width and the height as text; the other three stay
        // empty.
        EXPECT_EQ((QStringList{m->labels.Label1, m->labels.Label2, m->labels.Label3,
                               m->labels.Label4, m->labels.Label5}),
                  (QStringList{"12000", "9000", "", "", ""}));
        EXPECT_EQ(m->info.width, 12000);
        EXPECT_EQ(m->info.height, 9000);
    }
}

} // namespace
} // namespace zr
