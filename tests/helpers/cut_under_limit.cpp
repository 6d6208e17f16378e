// Runs one real cut in a process of its own with its address space limited,
// for the tests of what a cut does when memory runs out (a failing cut must
// not take the test process with it, nor hang it).
//
//   cut_under_limit <MiB> <cores> large <image> <slice folder> [options]
//   cut_under_limit <MiB> <cores> split1024|split2048 <tiles folder> [options]
//   cut_under_limit <MiB> <cores> identify <file>
//
// The cut may take <MiB> of address space beyond what the process holds
// when it begins. "identify" takes nearly all of that itself first (a
// quarter of a megabyte is left) and then identifies the file, so that
// ImageMagick reports an error with next to no memory.
// The options: "arguments" selects the reference engine, "slices=GIF" the
// slices' format (JPG). The process keeps to the first <cores> processors,
// so the in-memory engine starts as many workers as on a machine of that
// many. Prints each failure as a line "failure: <text>" and exits 0 when
// nothing failed, 1 when something did, 2 when the cut could not be set up.
#include "imagery/WorldFile.h"
#include "platform/Magick.h"
#include "tiling/Splitters.h"
#include "tiling/base/SplitSource.h"
#include "tiling/slices/LargeImageCut.h"
#include "tiling/slices/SliceGrid.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace zr;

int Report(const std::vector<StepFailure>& failures)
{
    for (const StepFailure& f : failures)
        std::printf("failure: %s\n", qPrintable(f.text()));
    std::fflush(stdout);
    return failures.empty() ? 0 : 1;
}

// The address space the process holds now, in bytes.
rlim_t AddressSpace()
{
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    return rlim_t(status.readLine().split(' ').value(0).toULongLong()) * rlim_t(sysconf(_SC_PAGESIZE));
}

// mib MiB more than the process holds when the cut begins: what it takes
// before the cut differs from machine to machine, the cut's own needs do not.
bool Limit(long mib)
{
    const rlim_t bytes = AddressSpace() + (rlim_t(mib) << 20);
    const rlimit limit{bytes, bytes};
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

struct Settings {
    CutEngine engine = CutEngine::InMemory;
    QString slices = QStringLiteral("JPG");
    OutputOptions options;
};

// The options after the positional arguments; false for one it does not know.
bool ReadOptions(const QStringList& words, Settings& s)
{
    s.options.format = QStringLiteral("JPG");
    s.options.qualityText = QStringLiteral("90");
    s.options.transparentColor = QStringLiteral("RGB(255, 0, 255)");
    for (const QString& w : words) {
        if (w == QLatin1String("arguments"))
            s.engine = CutEngine::ArgumentLists;
        else if (w.startsWith(QLatin1String("slices=")))
            s.slices = w.mid(7);
        else
            return false;
    }
    return true;
}

// A preloaded library that watches the cut's calls into ImageMagick
// (null_results.cpp) starts here, past what sets the cut up.
extern "C" void ZrArmNullResults() __attribute__((weak));

void CutBegins()
{
    if (ZrArmNullResults)
        ZrArmNullResults();
}

int Large(long mib, const QString& image, const QString& folder, const Settings& settings)
{
    const MagickResult size = MagickIdentify({QStringLiteral("-ping"), QStringLiteral("-format"),
                                              QStringLiteral("%w %h"), MagickEscapeName(image) + "[0]"});
    const QStringList wh = size.output.split(QLatin1Char(' '));
    if (!size.ok || wh.size() != 2)
        return 2;
    const auto grid = MakeSliceGrid(wh[0].toLongLong(), wh[1].toLongLong(),
                                    SliceSizeFor(wh[0].toDouble(), wh[1].toDouble()));
    const QFileInfo info(image);
    const WorldFileRead world = ReadWorldFile(WorldFilePath(info.path(), info.completeBaseName(), info.suffix()));
    if (!grid || !world.file)
        return 2;
    LargeImageCut cut;
    cut.image = image;
    cut.grid = *grid;
    cut.names = {folder, info.completeBaseName(), settings.slices};
    cut.world = *world.file;
    cut.engine = settings.engine;
    cut.pyramids = settings.options;
    if (!Limit(mib))
        return 2;
    CutBegins();
    return Report(CutLargeImage(cut));
}

int Split(long mib, bool is2048, const QString& tiles, const Settings& settings)
{
    SplitRequest request;
    request.base = tiles;
    request.sources = ListSplitSources(tiles);
    request.classes = {false, is2048, !is2048};
    request.options = settings.options;
    request.engine = settings.engine;
    if (request.sources.empty() || !Limit(mib))
        return 2;
    CutBegins();
    const SplitResult r = is2048 ? Split2048(request) : Split1024(request);
    return Report(r.failures);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    const long mib = std::atol(argv[1]);
    const int cores = std::atoi(argv[2]);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c = 0; c < cores; ++c)
        CPU_SET(c, &set);
    if (cores < 1 || sched_setaffinity(0, sizeof set, &set) != 0)
        return 2;
    QCoreApplication app(argc, argv);
    MagickStartup(QCoreApplication::applicationDirPath());
    const QString mode = QString::fromLocal8Bit(argv[3]);
    const int positional = mode == QLatin1String("large") ? 6 : 5;
    QStringList words;
    for (int i = positional; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    Settings settings;
    if (argc < positional || !ReadOptions(words, settings))
        return 2;
    if (mode == QLatin1String("large"))
        return Large(mib, QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[5]), settings);
    if (mode == QLatin1String("identify")) {
        const QString name = MagickEscapeName(QString::fromLocal8Bit(argv[4]));
        if (!Limit(mib))
            return 2;
        // Every page taken but a few, enough for an error's own record and
        // too few to load ImageMagick's message texts.
        std::vector<void*> blocks;
        while (void* b = std::malloc(4096))
            blocks.push_back(b);
        for (int i = 0; i < 64 && !blocks.empty(); ++i) {
            std::free(blocks.back());
            blocks.pop_back();
        }
        const MagickResult r = MagickIdentify({name});
        std::printf("failure: %s\n", qPrintable(r.reason));
        return r.ok ? 0 : 1;
    }
    if (mode == QLatin1String("split1024") || mode == QLatin1String("split2048"))
        return Split(mib, mode.endsWith(QLatin1String("2048")), QString::fromLocal8Bit(argv[4]), settings);
    return 2;
}
