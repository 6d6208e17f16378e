// A MagickCore call that answers with nothing (ImageMagick failed) ends a
// real cut with a failure that says what failed: never a crash or an
// assertion, no hidden part file left behind, and the tree an earlier run
// made kept byte for byte. Each call the cut makes is made to answer null in
// turn (its first, a middle and its last call), in a process of its own with
// helpers/null_results.cpp preloaded into the cut_under_limit helper.
#include "imagery/WorldFile.h"
#include "platform/Magick.h"
#include "support/CutProcess.h"
#include "support/FileHashes.h"
#include "support/IntakeFixtures.h"

#include <Magick++.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace zr {
namespace {

using namespace zr::test;

// The calls the preloaded library answers for, and whether a cut goes past
// a null from one. Null resize weights leave a reduction to ImageMagick's
// resize, which makes the same pixels: that cut is whole, and writes a clean
// cut's files.
struct Call {
    const char* name;
    bool survived;
};

const Call kCalls[] = {
    {"AcquireExceptionInfo", false},
    {"AcquireImageInfo", false},
    {"AcquireResizeFilter", true},
    {"AcquireVirtualCacheView", false},
    {"CloneImage", false},
    {"GetAuthenticIndexQueue", false},
    {"GetAuthenticPixels", false},
    {"GetCacheViewVirtualIndexQueue", false},
    {"GetCacheViewVirtualPixels", false},
    {"GetVirtualIndexQueue", false},
    {"GetVirtualPixels", false},
    {"ImageToBlob", false},
    {"PingImage", false},
    {"QueueAuthenticPixels", false},
    {"ReadImage", false},
    {"ReadStream", false},
    {"ResizeImage", false},
};

struct Kind {
    const char* name;
    const char* mode; // the helper's: large, split1024 or split2048
    const char* file; // the source, made by convert from a plasma of the size
    int width, height;
    QStringList look;       // convert's arguments before the file
    QStringList options;    // the helper's: slices=, arguments
    QStringList covers;     // calls this cut makes that the others may not
    QStringList survived;   // calls whose null this cut goes past by design
};

void PrintTo(const Kind& k, std::ostream* os)
{
    *os << k.name;
}

// The source (another picture for each seed) and its world file in folder;
// the helper's arguments that cut it there.
QStringList Place(const Kind& k, const QString& folder, int seed)
{
    EXPECT_TRUE(QDir().mkpath(folder));
    const QString source = QDir(folder).filePath(QString::fromLatin1(k.file));
    QFile::remove(source);
    const MagickResult made = MagickConvert(QStringList{"-seed", QString::number(seed), "-size", "512x512",
                                                        "plasma:fractal", "-resize",
                                                        QStringLiteral("%1x%2!").arg(k.width).arg(k.height)}
                                            + k.look + QStringList{MagickEscapeName(source)});
    EXPECT_TRUE(made.ok) << made.reason.toStdString();
    if (QLatin1String(k.mode) != QLatin1String("large"))
        return QStringList{QString::fromLatin1(k.mode), folder} + k.options;
    const QFileInfo info(source);
    WriteWorld(WorldFilePath(folder, info.completeBaseName(), info.suffix()), WorldLines(10, 50));
    const QString slices = QDir(folder).filePath("slices");
    EXPECT_TRUE(QDir().mkpath(slices));
    return QStringList{QStringLiteral("large"), source, slices} + k.options;
}

// The helper with the library preloaded: the nth call of a function (at,
// "<function>:<n>") answers null; counts, when named, gets every function's
// calls. No address-space limit a cut meets, on four processors.
Child Cut(const QStringList& args, const QString& at, const QString& counts = QString())
{
    const QString bin = QCoreApplication::applicationDirPath();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), bin + QStringLiteral("/null_results.so"));
    if (!at.isEmpty())
        env.insert(QStringLiteral("ZR_NULL_AT"), at);
    if (!counts.isEmpty())
        env.insert(QStringLiteral("ZR_NULL_COUNTS"), counts);
    return RunCutHelper(1 << 20, 4, args, 60000, env);
}

std::map<QString, long> ReadCounts(const QString& path)
{
    std::map<QString, long> counts;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << "the library counted nothing";
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 2)
            counts[QString::fromLatin1(words[0])] = words[1].toLong();
    }
    return counts;
}

// Every file under folder by its relative path: an image's pixels (their
// signature; ImageMagick's PNG coder dates its files), any other file's bytes.
QMap<QString, QByteArray> Contents(const QString& folder)
{
    static const QStringList images{"jpg", "png", "gif", "tif"};
    QMap<QString, QByteArray> contents;
    const QMap<QString, QByteArray> hashes = FileHashes(folder);
    for (auto it = hashes.begin(); it != hashes.end(); ++it) {
        QByteArray content = it.value();
        if (images.contains(QFileInfo(it.key()).suffix().toLower())) {
            Magick::Image image;
            image.read(QFile::encodeName(it.key()).toStdString());
            content = QByteArray::fromStdString(image.signature());
        }
        contents.insert(QDir(folder).relativeFilePath(it.key()), content);
    }
    return contents;
}

std::string Join(const QStringList& l)
{
    return l.join(QLatin1Char('\n')).toStdString();
}

class CallsThatReturnNothing : public ::testing::TestWithParam<Kind> {};

TEST_P(CallsThatReturnNothing, EndTheCutAndKeepTheEarlierTree)
{
    const Kind& k = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tree = dir.filePath("tree");
    const QStringList args = Place(k, tree, 1);
    const Child earlier = Cut(args, QString());
    ASSERT_TRUE(earlier.ended);
    ASSERT_EQ(earlier.exitCode, 0) << Join(earlier.failures);
    // Another picture of the same size and place: any file of a failed run
    // that took its place would show.
    Place(k, tree, 2);
    const QMap<QString, QByteArray> before = FileHashes(tree);

    // A clean cut of that picture: the calls it makes, and its files.
    const QString clean = dir.filePath("clean");
    const Child counted = Cut(Place(k, clean, 2), QString(), dir.filePath("counts"));
    ASSERT_TRUE(counted.ended);
    ASSERT_EQ(counted.exitCode, 0) << Join(counted.failures);
    const std::map<QString, long> calls = ReadCounts(dir.filePath("counts"));
    ASSERT_EQ(calls.size(), std::size(kCalls)) << "the library and this table answer for other calls";
    for (const Call& call : kCalls)
        ASSERT_TRUE(calls.count(QString::fromLatin1(call.name))) << call.name;
    for (const QString& name : k.covers)
        EXPECT_GT(calls.count(name) ? calls.at(name) : 0, 0) << name.toStdString() << " was not called";
    const QMap<QString, QByteArray> cleanFiles = Contents(clean);

    for (const Call& call : kCalls) {
        const QString name = QString::fromLatin1(call.name);
        const long made = calls.count(name) ? calls.at(name) : 0;
        for (const long nth : std::set<long>{1, (made + 1) / 2, made}) {
            if (nth < 1 || nth > made)
                continue;
            const QString at = QStringLiteral("%1:%2").arg(name).arg(nth);
            SCOPED_TRACE(at.toStdString() + " of " + std::to_string(made));
            if (call.survived || k.survived.contains(name)) {
                const QString again = dir.filePath("again");
                ASSERT_TRUE(QDir(again).removeRecursively());
                const Child c = Cut(Place(k, again, 2), at);
                ASSERT_TRUE(c.ended) << "a crash, an assertion or a hang: " << Join(c.failures);
                EXPECT_EQ(c.exitCode, 0) << Join(c.failures);
                EXPECT_TRUE(Contents(again) == cleanFiles) << "not a clean cut's files";
                continue;
            }
            const Child c = Cut(args, at);
            ASSERT_TRUE(c.ended) << "a crash, an assertion or a hang: " << Join(c.failures);
            EXPECT_EQ(c.exitCode, 1) << Join(c.failures);
            ASSERT_FALSE(c.failures.isEmpty());
            for (const QString& f : c.failures) {
                // "<target>: <reason>", the reason ImageMagick's or the cut's own.
                const QString reason = f.section(QStringLiteral(": "), 1);
                EXPECT_FALSE(reason.isEmpty() || reason == QLatin1String("ImageMagick failed")) << f.toStdString();
            }
            ExpectKept(before, tree);
        }
    }
}

const QStringList kJpg{"-quality", "90"};

// The pyramids' images are JPEGs: the calls of other encoders are made by
// the slices.
INSTANTIATE_TEST_SUITE_P(
    Cuts, CallsThatReturnNothing,
    ::testing::Values(
        // libjpeg's rows, slices by libjpeg, the own reduction.
        Kind{"LargeJpeg", "large", "photo.jpg", 1500, 1100, kJpg, {},
             {"PingImage", "CloneImage", "AcquireVirtualCacheView", "GetCacheViewVirtualPixels", "GetAuthenticPixels",
              "QueueAuthenticPixels", "ImageToBlob", "AcquireResizeFilter"},
             {}},
        // Its coder takes turns: ImageMagick reads the colour map whole, and
        // slices are made whole from their indexes. The stream it leaves
        // before the first row may end as it likes.
        Kind{"LargeMappedPng", "large", "mapped.png", 1500, 1100, {"-colors", "64", "-type", "Palette"},
             {"slices=GIF"},
             {"ReadImage", "GetVirtualPixels", "GetVirtualIndexQueue", "GetAuthenticIndexQueue",
              "GetCacheViewVirtualIndexQueue"},
             {"ReadStream"}},
        // ImageMagick's stream, CMYK's black in the indexes, its resize.
        Kind{"LargeCmykJpeg", "large", "cmyk.jpg", 1500, 1100, QStringList{"-colorspace", "CMYK"} + kJpg,
             {"slices=TIF"}, {"ReadStream", "GetVirtualIndexQueue", "GetCacheViewVirtualIndexQueue", "ResizeImage"},
             {}},
        // A colour map streamed a row at a time, a PNG slice ImageMagick writes.
        Kind{"LargeGif", "large", "mapped.gif", 1024, 1024, {"-colors", "128"}, {"slices=PNG"},
             {"ReadStream", "GetVirtualIndexQueue", "ImageToBlob"}, {}},
        // libtiff's rows, grey slices read back for ImageMagick.
        Kind{"LargeGreyTiff", "large", "grey.tif", 1500, 1100,
             {"-colorspace", "gray", "-type", "TrueColor", "-depth", "8", "-compress", "None"}, {"slices=TIF"},
             {"PingImage", "ReadImage"}, {}},
        // The reference engine's converts, the claim its ping makes.
        Kind{"LargeTiffByConvert", "large", "grey.tif", 1500, 1100,
             {"-colorspace", "gray", "-type", "TrueColor", "-depth", "8", "-compress", "None"}, {"arguments"},
             {"PingImage", "AcquireImageInfo", "AcquireExceptionInfo"}, {}},
        Kind{"Split1024", "split1024", "A.jpg", 1024, 1024, kJpg, {}, {"PingImage", "ImageToBlob"}, {}},
        // libpng's rows.
        Kind{"Split2048", "split2048", "B.png", 2048, 2048, {"-depth", "8"}, {},
             {"PingImage", "CloneImage", "GetAuthenticPixels"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zr
