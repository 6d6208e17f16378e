#include "Magick.h"

#include <QFile>
#include <QRegularExpression>
#include <mutex>
#include <vector>
#include <wand/MagickWand.h>

namespace zr {

namespace {

std::once_flag startOnce;

using CommandFn = MagickBooleanType (*)(ImageInfo*, int, char**, char**, ExceptionInfo*);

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

    ImageInfo* info = AcquireImageInfo();
    ExceptionInfo* exception = AcquireExceptionInfo();
    char* metadata = nullptr;
    const MagickBooleanType status =
        command(info, int(argv.size() - 1), argv.data(), &metadata, exception);

    MagickResult result;
    result.severity = int(exception->severity);
    if (exception->severity != UndefinedException) {
        result.reason = WithoutSourcePosition(QString::fromLocal8Bit(exception->reason ? exception->reason : ""));
        if (exception->description && *exception->description)
            result.reason += QStringLiteral(" (")
                + WithoutSourcePosition(QString::fromLocal8Bit(exception->description)) + QLatin1Char(')');
    }
    result.ok = status != MagickFalse && exception->severity < ErrorException;
    if (!result.ok && result.reason.isEmpty())
        result.reason = QStringLiteral("%1 failed").arg(QLatin1String(name));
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

} // namespace

void MagickStartup(const QString& configDir)
{
    std::call_once(startOnce, [&] {
        // Must be set before genesis: the policy is read once, at start-up.
        qputenv("MAGICK_CONFIGURE_PATH", QFile::encodeName(configDir));
        MagickWandGenesis();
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
