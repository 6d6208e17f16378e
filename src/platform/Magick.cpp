#include "Magick.h"

#include "platform/MemoryReserve.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <omp.h>
#include <vector>
#include <wand/MagickWand.h>

namespace zr {

namespace {

std::once_flag startOnce;

using CommandFn = MagickBooleanType (*)(ImageInfo*, int, char**, char**, ExceptionInfo*);

QString ReasonOf(const ExceptionInfo* e)
{
    QString reason = WithoutSourcePosition(QString::fromLocal8Bit(e->reason ? e->reason : ""));
    if (e->description && *e->description)
        reason += QStringLiteral(" (") + WithoutSourcePosition(QString::fromLocal8Bit(e->description)) + QLatin1Char(')');
    return reason;
}

// What a command that ran out of memory says of it. convert reports "no
// images defined" (an option error, more severe than a limit's) when its
// read failed for lack of memory: the read's own report is the cause, and
// convert's is no cause at all.
QString MemoryCause(ExceptionInfo* exception)
{
    if (auto* list = static_cast<LinkedListInfo*>(exception->exceptions)) {
        ResetLinkedListIterator(list);
        while (const auto* e = static_cast<const ExceptionInfo*>(GetNextValueInLinkedList(list))) {
            if (e->severity == ResourceLimitError && e->reason && *e->reason)
                return ReasonOf(e);
        }
    }
    if (exception->severity == UndefinedException || exception->severity == OptionError)
        return QString();
    return ReasonOf(exception);
}

MagickResult runCommand(CommandFn command, const char* name, const QStringList& args)
{
    std::vector<QByteArray> storage;
    storage.reserve(size_t(args.size()) + 1);
    storage.emplace_back(name);
    for (const QString& arg : args)
        storage.push_back(QFile::encodeName(arg));
    std::vector<char*> argv;
    for (QByteArray& a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Should memory run out, ImageMagick has room to report it.
    const MemoryWatch memory("running ImageMagick");
    ImageInfo* info = AcquireImageInfo();
    ExceptionInfo* exception = AcquireExceptionInfo();
    if (!info || !exception) {
        // Only memory can be missing for either.
        if (info)
            DestroyImageInfo(info);
        if (exception)
            DestroyExceptionInfo(exception);
        NoteAllocationFailure("running ImageMagick");
        MagickResult failed;
        failed.severity = int(ResourceLimitError);
        failed.reason = QStringLiteral("out of memory while running %1").arg(QLatin1String(name));
        return failed;
    }
    char* metadata = nullptr;
    const uint64_t allocationFailures = MagickAllocationFailuresHere();
    const MagickBooleanType status =
        command(info, int(argv.size() - 1), argv.data(), &metadata, exception);

    MagickResult result;
    result.severity = int(exception->severity);
    if (exception->severity != UndefinedException)
        result.reason = ReasonOf(exception);
    result.ok = status != MagickFalse && exception->severity < ErrorException;
    if (!result.ok && result.reason.isEmpty())
        result.reason = QStringLiteral("%1 failed").arg(QLatin1String(name));
    // A command that failed after one of its allocations did ran out of
    // memory, whatever it says (a large block it could not have, nor put on disk).
    if (!result.ok && MagickAllocationFailuresHere() != allocationFailures)
        NoteAllocationFailure();
    // Past a failed allocation what it wrote is not to be trusted, nor what
    // it says of it: a command that ran out of memory failed, and says so.
    if (memory.ranOut()) {
        const QString cause = MemoryCause(exception);
        result.ok = false;
        result.severity = std::max(result.severity, int(ResourceLimitError));
        result.reason = cause.isEmpty()
            ? QStringLiteral("out of memory while running %1").arg(QLatin1String(name))
            : QStringLiteral("out of memory while running %1: %2").arg(QLatin1String(name), cause);
    }
    if (metadata) {
        result.output = QString::fromLocal8Bit(metadata);
        metadata = static_cast<char*>(RelinquishMagickMemory(metadata));
    }
    exception = DestroyExceptionInfo(exception);
    info = DestroyImageInfo(info);
    return result;
}

ResourceType toResourceType(MagickResource r)
{
    switch (r) {
    case MagickResource::Memory: return MemoryResource;
    case MagickResource::Map: return MapResource;
    case MagickResource::Disk: return DiskResource;
    case MagickResource::Area: return AreaResource;
    case MagickResource::Width: return WidthResource;
    case MagickResource::Height: return HeightResource;
    }
    return UndefinedResource;
}

// ImageMagick loads its message texts with the first error it reports, and
// its colour names with the first colour it looks up, each under a lock of
// its own. Should that first time be an allocation failing, the load fails
// too and reports that under the same lock: the thread waits for itself,
// and every other thread that reports waits behind it. Loaded now, while
// memory is there, neither is loaded again. The same holds for the coders
// a cut writes with, loaded on first use.
void LoadWhatErrorsNeed()
{
    ExceptionInfo* exception = AcquireExceptionInfo();
    if (!exception)
        return; // loaded on first use then, as ImageMagick does
    (void)GetLocaleInfo_("*", exception);
    (void)GetColorInfo("none", exception);
    for (const char* coder : {"JPEG", "PNG", "GIF", "TIFF", "MPC"})
        (void)GetMagickInfo(coder, exception);
    exception = DestroyExceptionInfo(exception);
}

// OpenMP ends the process when it cannot start a thread for one of
// ImageMagick's parallel loops. The threads that run the loops of this
// thread (the one every convert runs on) are started now, while memory is
// there, and kept for every loop after.
void StartLoopThreads()
{
    const int threads = int(std::max<MagickSizeType>(1, GetMagickResourceLimit(ThreadResource)));
    std::atomic<int> started{0}; // a loop with nothing in it would not be run
#pragma omp parallel num_threads(threads)
    started.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

void MagickStartup(const QString& configDir)
{
    std::call_once(startOnce, [&] {
        // Must be set before genesis: the policy is read once, at start-up.
        qputenv("MAGICK_CONFIGURE_PATH", QFile::encodeName(configDir));
        WatchMagickAllocations();
        MagickWandGenesis();
        LoadWhatErrorsNeed();
        StartLoopThreads();
    });
}

MagickResult MagickConvert(const QStringList& args)
{
    return runCommand(ConvertImageCommand, "convert", args);
}

MagickResult MagickIdentify(const QStringList& args)
{
    return runCommand(IdentifyImageCommand, "identify", args);
}

void MagickSetLimit(MagickResource resource, uint64_t value)
{
    SetMagickResourceLimit(toResourceType(resource), MagickSizeType(value));
}

uint64_t MagickLimit(MagickResource resource)
{
    return uint64_t(GetMagickResourceLimit(toResourceType(resource)));
}

QString MagickEscapeName(const QString& path)
{
    QString escaped = path;
    escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return escaped;
}

} // namespace zr

namespace zr {

void MagickSetTemporaryPath(const QString& folder)
{
    ExceptionInfo* exception = AcquireExceptionInfo();
    if (!exception) {
        // An earlier folder is not left in force: ImageMagick takes its
        // environment's then.
        DeleteImageRegistry("temporary-path");
        return;
    }
    const QByteArray path = QFile::encodeName(folder);
    SetImageRegistry(StringRegistryType, "temporary-path", path.constData(), exception);
    exception = DestroyExceptionInfo(exception);
}

QString WithoutSourcePosition(const QString& description)
{
    static const QRegularExpression position(
        QStringLiteral("\\s*@\\s+(?:undefined|warning|error|fatal)/[^/]*/[^/]*/\\d+(?=\\)?\\s*$)"));
    QString text = description;
    text.remove(position);
    return text;
}

} // namespace zr
