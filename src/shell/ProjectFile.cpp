#include "ProjectFile.h"

#include "platform/NumberText.h"
#include "platform/TextFile.h"
#include "shell/PathHelpers.h"
#include "shell/RunError.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>

namespace zr {

namespace {

constexpr qint64 kMaxReadBytes = 16 << 20;

bool hasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

QString listLine(const QStringList& items)
{
    QString line;
    for (const QString& item : items)
        line += item + QLatin1Char(',');
    return line;
}

// Lines ended by CR LF, LF or CR; a last line without its end counts when it
// holds anything. Stops after `limit` lines.
QList<QByteArray> splitLines(const QByteArray& bytes, int limit)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size() && lines.size() < limit; ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n')
            continue;
        lines << bytes.mid(start, i - start);
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (lines.size() < limit && start < bytes.size())
        lines << bytes.mid(start);
    return lines;
}

struct Labelled {
    const QString* value;
    const char* name;
};

struct LabelledList {
    const QStringList* items;
    const char* name;
};

} // namespace

QString PrintNumber(long long value)
{
    const QString digits = QString::number(value < 0 ? -value : value);
    return (value < 0 ? QStringLiteral("-") : QStringLiteral(" ")) + digits + QLatin1Char(' ');
}

std::optional<QString> ProjectFileRefusal(const ProjectFileData& d)
{
    const QString tail = QStringLiteral(" The project was not saved.");
    for (const LabelledList& list : {LabelledList{&d.List2, "the list of tiles folders"},
                                     LabelledList{&d.List1, "the image pair"},
                                     LabelledList{&d.List3, "the folders of the image pair"}}) {
        for (const QString& item : *list.items) {
            const bool comma = item.contains(QLatin1Char(','));
            if (comma || hasLineBreak(item)) {
                return QStringLiteral("The item \"%1\" of %2 holds %3, which a project file cannot keep: "
                                      "rename it or take it out of the list.")
                           .arg(item, QLatin1String(list.name),
                                comma ? QStringLiteral("a comma") : QStringLiteral("a line break"))
                    + tail;
            }
        }
    }
    const Labelled texts[] = {
        {&d.Projectimage, "The raster image file"}, {&d.tilesdirr, "The tiles image directory"},
        {&d.pathtogoogle, "The path to Google Earth"}, {&d.kmlpath, "The path to the output KML file"},
        {&d.Text11, "The webserver URL"},            {&d.projname, "The project name"},
        {&d.Label1, "The width"},                    {&d.Label2, "The height"},
        {&d.Label3, "The bit depth"},                {&d.Label4, "The resolution"},
        {&d.Combo1, "The target tiles size"},        {&d.Combo2, "The output image format"},
        {&d.Combo4, "The image display order"},      {&d.projdir, "The image folder"},
        {&d.imagename, "The image name"},            {&d.Level4096Path, "The tiles folder"},
        {&d.Combo5, "The output image quality"},     {&d.Largeimage, "The large image"},
    };
    for (const Labelled& t : texts) {
        if (hasLineBreak(*t.value))
            return QStringLiteral("%1 \"%2\" holds a line break, which a project file cannot keep.")
                       .arg(QLatin1String(t.name), *t.value)
                + tail;
        // The reader trims every line, so such a value would come back changed.
        if (TrimBlanks(*t.value) != *t.value)
            return QStringLiteral("%1 \"%2\" begins or ends with a blank, which a project file cannot "
                                  "keep.")
                       .arg(QLatin1String(t.name), *t.value)
                + tail;
    }
    return std::nullopt;
}

QStringList ProjectFileLines(const ProjectFileData& d)
{
    // A folder-list project names no single image or folder up front.
    const bool folderList = d.Check2 == 1 && !d.List2.isEmpty();
    return {
        kProjectHeader,
        kProjectRule,
        folderList ? QString() : d.Projectimage,
        PrintNumber(d.Check5),
        PrintNumber(d.Check2),
        folderList ? QString() : d.tilesdirr,
        listLine(d.List2),
        d.pathtogoogle,
        d.kmlpath,
        PrintNumber(d.Check3),
        d.Text11,
        d.projname,
        d.Label1,
        d.Label2,
        d.Label3,
        d.Label4,
        d.Combo1,
        d.Combo2,
        PrintNumber(d.Check4),
        PrintNumber(d.Label25),
        d.Combo4,
        d.projdir,
        d.Projectimage,
        d.imagename,
        d.Level4096Path,
        PrintNumber(d.Check1),
        PrintNumber(d.Check6),
        listLine(d.List1),
        listLine(d.List3),
        d.Combo5,
        d.Largeimage,
    };
}

QString ProjectLineText(const QString& rawLine)
{
    return TrimBlanks(rawLine);
}

ListLine ReadListLine(const QString& rawLine)
{
    ListLine out;
    const QString trimmed = TrimBlanks(rawLine);
    if (trimmed.isEmpty())
        return out;
    if (!rawLine.contains(QLatin1Char(','))) {
        out.items << trimmed;
        return out;
    }
    out.commaTerminated = true;
    QStringList parts = rawLine.split(QLatin1Char(','));
    parts.removeLast(); // what follows the last ","
    out.items = parts;
    return out;
}

std::optional<int> CheckBoxValue(const QString& rawLine)
{
    const QString t = TrimBlanks(rawLine);
    if (t.isEmpty())
        return 0;
    // The leading number, as typed fields are read; text that starts with
    // none is not a value a check box takes.
    const QChar first = t[0];
    const bool startsNumber = (first >= QLatin1Char('0') && first <= QLatin1Char('9')) || first == QLatin1Char('.')
        || first == QLatin1Char('-') || first == QLatin1Char('+');
    if (!startsNumber)
        return std::nullopt;
    const double v = std::nearbyint(LeadingNumber(t));
    if (v != 0 && v != 1)
        return std::nullopt;
    return int(v);
}

std::optional<uint32_t> ColourValue(const QString& rawLine)
{
    const auto v = ParseNumber(TrimBlanks(rawLine));
    if (!v)
        return std::nullopt;
    const double r = std::nearbyint(*v);
    if (r < 0 || r > 0xFFFFFF)
        return std::nullopt;
    return uint32_t(r);
}

ProjectRead ParseProjectFile(const QByteArray& bytes)
{
    ProjectRead read;
    for (const QByteArray& line : splitLines(bytes, kProjectLineCount))
        read.lines << DecodeText(line);
    read.hasHeader = !read.lines.isEmpty() && TrimBlanks(read.lines[0]) == kProjectHeader;
    if (read.lines.size() < 3) {
        read.errorNumber = 62;
        read.error = QStringLiteral("Input past end of file: it holds no project values (%1 line(s))")
                         .arg(read.lines.size());
        return read;
    }

    ProjectFileData& d = read.data;
    auto fail = [&read](int line, int number, const QString& what) {
        read.errorNumber = number;
        read.errorLine = line;
        read.error = what;
    };
    for (int k = 0; k < read.lines.size() && read.ok(); ++k) {
        const QString& raw = read.lines[k];
        const QString t = TrimBlanks(raw);
        auto check = [&](int& field) {
            if (const auto v = CheckBoxValue(raw))
                field = *v;
            else
                fail(k + 1, 380, QStringLiteral("Invalid property value: \"%1\" is not a check box value (0 or 1)").arg(t));
        };
        switch (k) {
        case 2: d.Projectimage = t; break;
        case 3: check(d.Check5); break;
        case 4: check(d.Check2); break;
        case 5: d.tilesdirr = t; break;
        case 6: d.List2 = ReadListLine(raw).items; break;
        case 7: d.pathtogoogle = t; break;
        case 8: d.kmlpath = t; break;
        case 9: check(d.Check3); break;
        case 10: d.Text11 = t; break;
        case 11: d.projname = t; break;
        case 12: d.Label1 = t; break;
        case 13: d.Label2 = t; break;
        case 14: d.Label3 = t; break;
        case 15: d.Label4 = t; break;
        case 16: d.Combo1 = t; break;
        case 17: d.Combo2 = t; break;
        case 18: check(d.Check4); break;
        case 19:
            if (const auto c = ColourValue(raw))
                d.Label25 = *c;
            else
                fail(k + 1, kErrTypeMismatch, QStringLiteral("Type mismatch: \"%1\" is not a colour value").arg(t));
            break;
        case 20: d.Combo4 = t; break;
        case 21: d.projdir = t; break;
        case 22: d.Projectimage = t; break;
        case 23: d.imagename = t; break;
        case 24: d.Level4096Path = t; break;
        case 25: check(d.Check1); break;
        case 26: check(d.Check6); break;
        case 27:
        case 28: {
            // An empty pair line empties both pair lists.
            const ListLine list = ReadListLine(raw);
            if (list.items.isEmpty()) {
                d.List1.clear();
                d.List3.clear();
            } else {
                (k == 27 ? d.List1 : d.List3) = list.items;
            }
            break;
        }
        case 29: d.Combo5 = t; break;
        case 30: d.Largeimage = t; break;
        default: break;
        }
    }
    // The folders of the pair follow its images one for one; a file cut
    // short between the two lines would leave them out of step.
    if (read.ok() && d.List3.size() != d.List1.size()) {
        d.List3.clear();
        for (const QString& image : d.List1)
            d.List3 << FolderOf(image).value_or(QString());
    }
    return read;
}

ProjectRead ReadProjectFile(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        ProjectRead read;
        const bool missing = !QFileInfo::exists(path);
        read.errorNumber = missing ? kErrFileNotFound : kErrFileAccess;
        read.error = missing ? QStringLiteral("File not found")
                             : QStringLiteral("Path/File access error: ") + file.errorString();
        return read;
    }
    // Only the first lines are ever used; a file without line ends is not
    // read beyond a sane size.
    QByteArray bytes;
    int ends = 0;
    bool afterCr = false;
    while (ends <= kProjectLineCount && bytes.size() < kMaxReadBytes) {
        const QByteArray chunk = file.read(64 * 1024);
        if (chunk.isEmpty())
            break;
        bytes += chunk;
        for (const char c : chunk) {
            if (c == '\n' && afterCr) {
                afterCr = false;
                continue;
            }
            afterCr = c == '\r';
            if (c == '\r' || c == '\n')
                ++ends;
        }
    }
    if (file.error() != QFileDevice::NoError) {
        ProjectRead read;
        read.errorNumber = kErrFileAccess;
        read.error = QStringLiteral("Path/File access error: ") + file.errorString();
        return read;
    }
    if (bytes.size() >= kMaxReadBytes && ends < kProjectLineCount && !file.atEnd()) {
        ProjectRead read;
        read.errorNumber = kErrTypeMismatch;
        read.error = QStringLiteral("Type mismatch: it is not a project file (more than %1 MiB before "
                                    "its line %2)")
                         .arg(kMaxReadBytes >> 20)
                         .arg(kProjectLineCount);
        return read;
    }
    return ParseProjectFile(bytes);
}

QString ProjectLoadFailure(const QString& path, const ProjectRead& read)
{
    const QString where = read.errorLine > 0
        ? QStringLiteral("line %1 of the project file %2").arg(read.errorLine).arg(path)
        : QStringLiteral("the project file %1").arg(path);
    QString text = read.error + QStringLiteral(" (") + where + QStringLiteral(").");
    if (!read.hasHeader && !read.lines.isEmpty())
        text += QStringLiteral(" The file does not begin with \"") + kProjectHeader + QStringLiteral("\".");
    return text + QStringLiteral(" The project was closed.");
}

} // namespace zr
