// Times a whole Transform run (cut and KML) the way a user starts it: the
// image or tiles folder is opened through the main window (an ERDAS .img
// through File > ERDAS Images), Transform is pressed, and the run's wall time
// and peak memory are printed. Also prints the floor any tiler pays: one
// decode of the source and one encode of every output tile.
//
//   transform_bench [--no-floor] [path [format]]
//
// --no-floor leaves the floor out, so that timing the whole process times the
// Transform alone (bench/compare.sh does so).
// Without a path it makes georeferenced JPEGs of 2048 and 4096 pixels in a
// temporary folder and runs on both, and on the 4096 one again with PNG
// output. The program folder holds what the installed program's does (the
// decoder and converter tools among it), with the bench's own settings.
// The peak memory is the run's so far (bench/compare.sh runs one image per
// process): the program's resident high-water mark plus that of the largest
// tool process it waited for. Exits non-zero when a run failed or showed a
// message.
#include "BenchPlatform.h"
#include "platform/Magick.h"
#include "platform/MemoryReserve.h"
#include "shell/gui/MainWindow.h"

#include <Magick++.h>
#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <cstdio>

namespace {

using namespace zr;

struct Job {
    QString path;
    QString format;
};

void writeSettings(const QString& programDir, const QString& scratch)
{
    QFile f(programDir + "/settings.ini");
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(("4096\r\n100\r\n\r\n\r\n4096x4096\r\n 16711935 \r\nJPG\r\n" + scratch + "\r\n").toUtf8());
}

// A georeferenced photo-like JPEG: plasma has the detail real imagery has.
QString makeImage(const QString& folder, int side)
{
    const QString path = QStringLiteral("%1/bench%2.jpg").arg(folder).arg(side);
    const MagickResult r = MagickConvert({"-seed", "7", "-size", QStringLiteral("%1x%1").arg(side), "plasma:",
                                          "-quality", "92", path});
    if (!r.ok) {
        std::fprintf(stderr, "cannot make %s: %s\n", qPrintable(path), qPrintable(r.reason));
        return QString();
    }
    QFile world(QStringLiteral("%1/bench%2.jgw").arg(folder).arg(side));
    if (world.open(QIODevice::WriteOnly))
        world.write("0.0001\r\n0\r\n0\r\n-0.0001\r\n10\r\n50\r\n");
    return path;
}

QStringList imageFiles(const QString& root, const QString& format)
{
    QStringList files;
    QDirIterator it(root, {"*." + format.toLower(), "*." + format.toUpper()}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// One decode of the source, then one encode of a 256 x 256 tile per output file.
double floorSeconds(const QString& source, const QString& format, qsizetype tiles)
{
    QElapsedTimer timer;
    timer.start();
    Magick::Image image;
    // A GeoTIFF's own tags draw warnings; the pixels are whole all the same.
    image.quiet(true);
    try {
        image.read(QFile::encodeName(source).toStdString());
    } catch (const Magick::Warning&) {
    }
    const size_t cols = image.columns() / 256;
    const size_t rows = image.rows() / 256;
    for (qsizetype i = 0; i < tiles; ++i) {
        Magick::Image tile = image;
        const size_t c = cols ? size_t(i) % cols : 0;
        const size_t r = rows ? (size_t(i) / (cols ? cols : 1)) % rows : 0;
        tile.crop(Magick::Geometry(256, 256, ssize_t(c * 256), ssize_t(r * 256)));
        tile.magick(format.toStdString());
        tile.quality(100);
        Magick::Blob blob;
        tile.write(&blob);
    }
    return timer.nsecsElapsed() / 1e9;
}

bool runJob(const Job& job, const QString& programDir, bool withFloor)
{
    bench::BenchMachine machine(programDir);
    MainWindow w(machine.platform());
    w.start();
    const QFileInfo info(job.path);
    machine.dialogs.answers.push_back(info.absoluteFilePath());
    if (info.isDir())
        w.Command14_Click();
    else if (info.suffix().compare(QLatin1String("img"), Qt::CaseInsensitive) == 0)
        w.mnuErdas_Click();
    else
        w.mnuFileOpen_Click();
    if (!job.format.isEmpty() && w.Combo2->isEnabled())
        w.Combo2->setEditText(job.format.toUpper());
    if (!machine.prompt.shown.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(job.path), qPrintable(machine.prompt.shown.join(" | ")));
        return false;
    }
    const QString format = w.Combo2->currentText();
    // What is cut: an ERDAS image is cut as the GeoTIFF made from it.
    const QFileInfo cut(w.Projectimage->text());
    QElapsedTimer timer;
    timer.start();
    w.Command25_Click();
    const double seconds = timer.nsecsElapsed() / 1e9;
    const bench::PeakMemory peak = bench::PeakMemorySoFar();
    const QString status = w.statusText();
    w.close();
    std::printf("transform %s (%s): %.3f s, peak memory %ld MiB (program %ld MiB, largest tool %ld MiB)\n",
                qPrintable(info.fileName()), qPrintable(format), seconds, peak.totalMiB(), peak.programKiB / 1024,
                peak.toolKiB / 1024);
    if (!machine.prompt.shown.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(job.path), qPrintable(machine.prompt.shown.join(" | ")));
        return false;
    }
    if (!status.contains("successfully")) {
        std::fprintf(stderr, "%s: the run ended with \"%s\"\n", qPrintable(job.path), qPrintable(status));
        return false;
    }
    const QStringList tiles = withFloor && info.isFile() && cut.isFile()
        ? imageFiles(cut.absolutePath() + "/" + cut.completeBaseName(), format)
        : QStringList();
    // A large image's pyramids lie under its slices: no floor for it.
    if (!tiles.isEmpty()) {
        std::printf("floor %s (%s): %.3f s (one decode, %lld tile encodes)\n", qPrintable(info.fileName()),
                    qPrintable(format), floorSeconds(cut.absoluteFilePath(), format, tiles.size()),
                    static_cast<long long>(tiles.size()));
    }
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Before any thread starts.
    zr::TuneAllocator();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MagickStartup(QCoreApplication::applicationDirPath());
    Magick::InitializeMagick(nullptr);

    QTemporaryDir programDir;
    QTemporaryDir scratch;
    QTemporaryDir generated;
    writeSettings(programDir.path(), scratch.path());
    const QStringList unlinked = bench::LinkProgramFolder(QCoreApplication::applicationDirPath(), programDir.path());
    if (!unlinked.isEmpty()) {
        std::fprintf(stderr, "cannot lay out the program folder: %s\n", qPrintable(unlinked.join(", ")));
        return 2;
    }

    std::vector<Job> jobs;
    QStringList args = app.arguments().mid(1);
    const bool withFloor = !args.removeAll(QStringLiteral("--no-floor"));
    if (!args.isEmpty()) {
        jobs.push_back({args[0], args.value(1, "JPG")});
    } else {
        for (int side : {2048, 4096}) {
            const QString image = makeImage(generated.path(), side);
            if (image.isEmpty())
                return 2;
            jobs.push_back({image, "JPG"});
        }
        jobs.push_back({jobs.back().path, "PNG"});
    }
    bool ok = true;
    for (const Job& job : jobs)
        ok = runJob(job, programDir.path(), withFloor) && ok;
    return ok ? 0 : 1;
}
