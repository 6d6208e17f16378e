#include "platform/Magick.h"
#include "shell/MagickEnv.h"
#include "shell/OptionsLogic.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <limits>

namespace zr {
namespace {

// A strip wider than the distribution's 16K-pixel cap: the program's own
// policy must let it be made, cropped and measured.
TEST(Magick, CropsAndIdentifiesBeyondTheDistributionCaps)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString strip = dir.filePath("strip.png");
    MagickResult made = MagickConvert({"-size", "20000x200", "gradient:red-blue", strip});
    ASSERT_TRUE(made.ok) << made.reason.toStdString();

    const QString crop = dir.filePath("crop_%d.png");
    MagickResult cut = MagickConvert({strip, "-crop", "10000x200", "+repage", crop});
    ASSERT_TRUE(cut.ok) << cut.reason.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath("crop_0.png")));
    EXPECT_TRUE(QFile::exists(dir.filePath("crop_1.png")));

    MagickResult measured = MagickIdentify({"-format", "%w,%h,%q", strip});
    ASSERT_TRUE(measured.ok) << measured.reason.toStdString();
    EXPECT_EQ(measured.output.trimmed().toStdString(), "20000,200,16");
    MagickResult piece = MagickIdentify({"-format", "%w,%h", dir.filePath("crop_1.png")});
    EXPECT_EQ(piece.output.trimmed().toStdString(), "10000,200");

    // The same strip under the distribution's own policy is refused, so the
    // result above is the program's policy at work.
    // Debian's own command by its versioned name: a "convert" earlier on the
    // PATH may be something else that fails for its own reasons.
    const QString convert = QStandardPaths::findExecutable("convert-im6.q16");
    if (convert.isEmpty())
        GTEST_SKIP() << "no convert command to compare with";
    QProcess plain;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("MAGICK_CONFIGURE_PATH");
    plain.setProcessEnvironment(env);
    plain.start(convert, {strip, "-crop", "10000x200", "+repage", dir.filePath("plain_%d.png")});
    ASSERT_TRUE(plain.waitForFinished(60000));
    EXPECT_NE(plain.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(dir.filePath("plain_0.png")));
}

TEST(Magick, FailureKeepsSeverityAndReason)
{
    QTemporaryDir dir;
    const MagickResult r = MagickIdentify({"-format", "%w", dir.filePath("missing.png")});
    EXPECT_FALSE(r.ok);
    EXPECT_GE(r.severity, 400); // an error, not a warning
    EXPECT_FALSE(r.reason.isEmpty());

    const QString truncated = dir.filePath("truncated.jpg");
    ASSERT_TRUE(MagickConvert({"-size", "64x64", "xc:green", truncated}).ok);
    QFile f(truncated);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray head = f.read(40);
    f.resize(0);
    f.seek(0);
    f.write(head);
    f.close();
    const MagickResult bad = MagickConvert({truncated, "-crop", "32x32", "+repage", dir.filePath("o_%d.png")});
    EXPECT_FALSE(bad.ok);
}

// ImageMagick's source position is cut off; anything else stays.
TEST(Magick, DescriptionsLoseTheSourcePosition)
{
    const std::pair<const char*, const char*> cases[] = {
        {"`/m/a.png' @ warning/GridCut.cpp/streamPng/276", "`/m/a.png'"},
        {"`/m/a.jpg' @ error/jpeg.c/ReadJPEGImage/1113", "`/m/a.jpg'"},
        {"zr: Premature end (`/m/b.jpg' @ warning/jpeg.c/JPEGWarningHandler/349)", "zr: Premature end (`/m/b.jpg')"},
        {"`/m/x @ error/y/z/1.png'", "`/m/x @ error/y/z/1.png'"},
        {"`/m/mail@host.png'", "`/m/mail@host.png'"},
        {"no position", "no position"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(WithoutSourcePosition(QString::fromUtf8(in)).toStdString(), out) << in;
}

TEST(Magick, EscapesPercentInNames)
{
    EXPECT_EQ(MagickEscapeName("/maps/50%_done/a.jpg"), "/maps/50%%_done/a.jpg");
    QTemporaryDir dir;
    const QString name = dir.filePath("100% crop.png");
    ASSERT_TRUE(MagickConvert({"-size", "8x8", "xc:blue", MagickEscapeName(name)}).ok);
    EXPECT_TRUE(QFile::exists(name));
}

struct LimitCase {
    const char* text;
    const char* value;
    uint64_t bytes;
};

// The dialog's figures are megabytes and gigabytes; ImageMagick reads a bare
// number as bytes, so the unit must travel with it.
TEST(MagickEnv, LimitsCarryTheirUnitsToImageMagick)
{
    const LimitCase memory[] = {
        {"1024", "1024MiB", 1024ull << 20},
        {"512 MB", "512MiB", 512ull << 20},
        {"abc", "0MiB", 0},
        {"1.5", "1.5MiB", 3ull << 19},
    };
    for (const auto& c : memory) {
        const QString value = MemoryLimitValue(QString::fromLatin1(c.text));
        EXPECT_EQ(value.toStdString(), c.value) << c.text;
        SetMagickMemoryLimit(value);
        EXPECT_EQ(qgetenv("MAGICK_MEMORY_LIMIT").toStdString(), c.value);
        EXPECT_EQ(MagickLimit(MagickResource::Memory), c.bytes) << c.text;
    }
    const LimitCase disk[] = {
        {"", "100GiB", 100ull << 30},
        {"400", "400GiB", 400ull << 30},
        {"20GB free", "20GiB", 20ull << 30},
        {"none", "0GiB", 0},
    };
    for (const auto& c : disk) {
        const QString value = DiskLimitValue(QString::fromLatin1(c.text));
        EXPECT_EQ(value.toStdString(), c.value) << c.text;
        SetMagickDiskLimit(value);
        EXPECT_EQ(qgetenv("MAGICK_DISK_LIMIT").toStdString(), c.value);
        EXPECT_EQ(MagickLimit(MagickResource::Disk), c.bytes) << c.text;
    }
    SetMagickMapLimit(kMapLimitValue);
    EXPECT_EQ(qgetenv("MAGICK_MAP_LIMIT"), "4096MiB");
    EXPECT_EQ(MagickLimit(MagickResource::Map), 4096ull << 20);
    // Leave room for the other tests of this binary.
    SetMagickMemoryLimit(QStringLiteral("2048MiB"));
    SetMagickDiskLimit(QStringLiteral("100GiB"));
}

// ImageMagick takes a limit only up to the policy's ceiling. The shipped
// policy caps the disk at the options dialog's largest choice: each choice
// reaches ImageMagick as it is, and nothing typed goes beyond the cap.
TEST(MagickEnv, EveryDiskLimitOfTheDialogAppliesUpToThePolicyCap)
{
    uint64_t largest = 0;
    for (const QString& item : DiskLimitItems()) {
        const uint64_t bytes = uint64_t(item.toInt()) << 30;
        SetMagickDiskLimit(DiskLimitValue(item));
        EXPECT_EQ(MagickLimit(MagickResource::Disk), bytes) << item.toStdString();
        largest = std::max(largest, bytes);
    }
    EXPECT_EQ(largest, 400ull << 30);
    for (const char* typed : {"1000", "1e30"}) {
        SetMagickDiskLimit(DiskLimitValue(QString::fromLatin1(typed)));
        EXPECT_EQ(MagickLimit(MagickResource::Disk), largest) << typed;
    }
    EXPECT_EQ(LimitBytes(QStringLiteral("1e30GiB")), std::numeric_limits<uint64_t>::max());
    SetMagickDiskLimit(QStringLiteral("100GiB"));
}

TEST(MagickEnv, MarkerHoldsItsLineAndProvesTheFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_FALSE(TempMarkerExists(dir.path()));
    // An older marker is overwritten, not appended to.
    QFile old(dir.filePath("temp.dir"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("stale content that is longer than the marker line\r\n");
    old.close();
    ASSERT_EQ(WriteTempMarker(dir.path()), MarkerWrite::Written);
    QFile marker(dir.filePath("temp.dir"));
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    EXPECT_EQ(marker.readAll(), QByteArray("T$ Dir$ H-%^@)(\r\n"));
    EXPECT_TRUE(TempMarkerExists(dir.path()));

    EXPECT_EQ(WriteTempMarker(dir.filePath("missing")), MarkerWrite::PathNotFound);
    EXPECT_FALSE(TempMarkerExists(dir.filePath("missing")));
    EXPECT_EQ(WriteTempMarker(QString()), MarkerWrite::PathNotFound);
    EXPECT_FALSE(TempMarkerExists(QString()));
}

} // namespace
} // namespace zr
