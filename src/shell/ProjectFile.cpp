/*
 * Reads and writes the project file, a fixed series of text lines, header first, whose positions
 * name the fields of ProjectFileData. On the writing side, ProjectFileRefusal rejects any value
 * that would not read back unchanged or that the reader would refuse, and ProjectFileLines lays
 * the fields out line by line. On the reading side, ReadProjectFile reads only as far as the
 * needed lines reach and passes the bytes to ParseProjectFile. That function splits the lines,
 * checks their lengths, decodes them and sends each line index to its field. The kTextFields and
 * kListFields tables tie fields to line numbers, value kinds and message names for the checks of
 * both sides.
 */
#include "ProjectFile.h"

#include "platform/FileSystem.h"
#include "platform/NumberText.h"
#include "platform/TextFile.h"
#include "shell/PathHelpers.h"
#include "shell/ProjectText.h"
#include "shell/RunError.h"

#include <QFile>
#include <QFileInfo>
#include <climits>
#include <cmath>

namespace zr {

namespace {

// No value is longer than a path; a list line holds paths, each no longer.
constexpr qsizetype kMaxValueBytes = PATH_MAX;
// A list line may be as long as 64 paths of the largest size.
constexpr qsizetype kMaxListBytes = 64 * kMaxValueBytes;

// These are the 1-based numbers of the three comma-separated lines, matching kListFields.
bool isListLine(int line)
{
    return line == 7 || line == 28 || line == 29;
}

// Why a line (1-based) of that many bytes, whose longest comma-separated
// piece has longestItem bytes, is no project line; nullopt when it may be.
std::optional<QString> lengthFault(int line, qsizetype bytes, qsizetype longestItem)
{
    // Plain lines are bounded as a whole. List lines are bounded for each item and again in total,
    // so a long list of short paths still passes.
    if (!isListLine(line)) {
        if (bytes > kMaxValueBytes)
            return QStringLiteral("Type mismatch: the line is longer than any path (more than %1 bytes)")
                .arg(kMaxValueBytes);
        return std::nullopt;
    }
    if (longestItem > kMaxValueBytes)
        return QStringLiteral("Type mismatch: an item of the list is longer than any path (more than %1 bytes)")
            .arg(kMaxValueBytes);
    if (bytes > kMaxListBytes)
        return QStringLiteral("Type mismatch: the list is longer than %1 bytes").arg(kMaxListBytes);
    return std::nullopt;
}

qsizetype longestItem(const QByteArray& line)
{
    qsizetype longest = 0;
    qsizetype current = 0;
    for (const char c : line) {
        // A comma restarts the count, so the result is the longest run between commas: "ab,cde,"
        // gives 3.
        current = c == ',' ? 0 : current + 1;
        longest = std::max(longest, current);
    }
    return longest;
}

bool hasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

QString listLine(const QStringList& items)
{
    // Every item, the last one included, is followed by a comma, and ReadListLine drops the empty
    // text after that final comma.
    QString line;
    for (const QString& item : items)
        line += item + QLatin1Char(',');
    return line;
}

// Lines ended by CR LF, LF or CR; a last line without its end counts when it
// holds anything, and clears lastEnded. Stops after `limit` lines.
QList<QByteArray> splitLines(const QByteArray& bytes, int limit, bool* lastEnded)
{
    *lastEnded = true;
    QList<QByteArray> lines;
    qsizetype start = 0;
    // Splitting stops at the limit, so bytes after the last wanted line are never examined.
    for (qsizetype i = 0; i < bytes.size() && lines.size() < limit; ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n')
            continue;
        lines << bytes.mid(start, i - start);
        // CR LF counts as one line end, while a lone CR or LF each end a line: "a\r\n\nb" gives
        // "a", "" and an unended "b".
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // Leftover bytes form an unended line, which the reader treats as a file cut short. Once the
    // limit is reached they are ignored and lastEnded stays true.
    if (lines.size() < limit && start < bytes.size()) {
        lines << bytes.mid(start);
        *lastEnded = false;
    }
    return lines;
}

// Picks which of NameFault, PathFault or TextFault faultOf applies to a field.
enum class ValueKind { Name, Path, Text };

// Every text value of the file: its field, its line, what it may hold, and
// how messages call it.
struct TextField {
    // A member pointer, so a single table drives the writer's checks, the reader's checks and the
    // messages of both.
    QString ProjectFileData::*value;
    int line;
    ValueKind kind;
    const char* name;
};
const TextField kTextFields[] = {
    {&ProjectFileData::Projectimage, 23, ValueKind::Path, "The raster image file"},
    {&ProjectFileData::tilesdirr, 6, ValueKind::Path, "The tiles image directory"},
    {&ProjectFileData::pathtogoogle, 8, ValueKind::Path, "The path to Google Earth"},
    {&ProjectFileData::kmlpath, 9, ValueKind::Path, "The path to the output KML file"},
    {&ProjectFileData::Text11, 11, ValueKind::Text, "The webserver URL"},
    {&ProjectFileData::projname, 12, ValueKind::Name, "The project name"},
    {&ProjectFileData::Label1, 13, ValueKind::Text, "The width"},
    {&ProjectFileData::Label2, 14, ValueKind::Text, "The height"},
    {&ProjectFileData::Label3, 15, ValueKind::Text, "The bit depth"},
    {&ProjectFileData::Label4, 16, ValueKind::Text, "The resolution"},
    {&ProjectFileData::Combo1, 17, ValueKind::Name, "The target tiles size"},
    {&ProjectFileData::Combo2, 18, ValueKind::Name, "The output image format"},
    {&ProjectFileData::Combo4, 21, ValueKind::Name, "The image display order"},
    {&ProjectFileData::projdir, 22, ValueKind::Path, "The image folder"},
    {&ProjectFileData::imagename, 24, ValueKind::Name, "The image name"},
    {&ProjectFileData::Level4096Path, 25, ValueKind::Path, "The tiles folder"},
    {&ProjectFileData::Combo5, 30, ValueKind::Name, "The output image quality"},
    {&ProjectFileData::Largeimage, 31, ValueKind::Path, "The large image"},
};

struct ListField {
    QStringList ProjectFileData::*items;
    int line;
    const char* name;
};
// Every item of these lists is checked as a path.
const ListField kListFields[] = {
    {&ProjectFileData::List2, 7, "the list of tiles folders"},
    {&ProjectFileData::List1, 28, "the image pair"},
    {&ProjectFileData::List3, 29, "the folders of the image pair"},
};

std::optional<QString> faultOf(ValueKind kind, const QString& value)
{
    switch (kind) {
    case ValueKind::Name: return NameFault(value);
    case ValueKind::Path: return PathFault(value);
    case ValueKind::Text: return TextFault(value);
    }
    // Reached only for a value outside the enum.
    return std::nullopt;
}

// A value as messages quote it: a refused one may hold a NUL.
QString quoted(const QString& value)
{
    return QLatin1Char('"') + PrintableExcerpt(value, 200) + QLatin1Char('"');
}

// The first value that would lead a run astray, as the reader and the
// writer say it: "The project name "../x" holds a path separator (/)".
struct ValueFault {
    int line = 0;
    QString text;
};
std::optional<ValueFault> firstValueFault(const ProjectFileData& d)
{
    // Lists are checked before single fields, so a bad list item is the one reported even when a
    // text field is also bad.
    for (const ListField& list : kListFields) {
        for (const QString& item : d.*list.items) {
            if (const auto fault = PathFault(item))
                return ValueFault{list.line, QStringLiteral("The item %1 of %2 %3")
                                                 .arg(quoted(item), QLatin1String(list.name), *fault)};
        }
    }
    for (const TextField& t : kTextFields) {
        if (const auto fault = faultOf(t.kind, d.*t.value))
            return ValueFault{t.line, QLatin1String(t.name) + QLatin1Char(' ') + quoted(d.*t.value)
                                          + QLatin1Char(' ') + *fault};
    }
    return std::nullopt;
}

QString lowerFirst(QString text)
{
    // This folds the field name into a running sentence: "Invalid property value: the project name
    // ...".
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

} // namespace

QString PrintNumber(long long value)
{
    // A negative number starts with "-", any other with a blank, and a blank always follows: 1
    // gives " 1 " and -1 gives "-1 ".
    const QString digits = QString::number(value < 0 ? -value : value);
    return (value < 0 ? QStringLiteral("-") : QStringLiteral(" ")) + digits + QLatin1Char(' ');
}

std::optional<QString> ProjectFileRefusal(const ProjectFileData& d)
{
    const QString tail = QStringLiteral(" The project was not saved.");
    for (const ListField& list : kListFields) {
        for (const QString& item : d.*list.items) {
            const bool comma = item.contains(QLatin1Char(','));
            // On reading, a comma would split the item and a line break would split the line, so
            // either one is refused.
            if (comma || hasLineBreak(item)) {
                return QStringLiteral("The item \"%1\" of %2 holds %3, which a project file cannot keep: "
                                      "rename it or take it out of the list.")
                           .arg(item, QLatin1String(list.name),
                                comma ? QStringLiteral("a comma") : QStringLiteral("a line break"))
                    + tail;
            }
        }
    }
    for (const TextField& t : kTextFields) {
        const QString& value = d.*t.value;
        // A line break would shift every later line onto the wrong field.
        if (hasLineBreak(value))
            return QStringLiteral("%1 \"%2\" holds a line break, which a project file cannot keep.")
                       .arg(QLatin1String(t.name), value)
                + tail;
        // The reader trims every line, so such a value would come back changed.
        if (TrimBlanks(value) != value)
            return QStringLiteral("%1 \"%2\" begins or ends with a blank, which a project file cannot "
                                  "keep.")
                       .arg(QLatin1String(t.name), value)
                + tail;
    }
    // What the reader refuses is never written.
    if (const auto fault = firstValueFault(d))
        return fault->text + QStringLiteral(", which a project file cannot keep.") + tail;
    // The finished lines are measured in UTF-8 bytes against the same lengthFault limits the
    // reader applies.
    const QStringList lines = ProjectFileLines(d);
    for (qsizetype k = 0; k < lines.size(); ++k) {
        const QByteArray bytes = lines[k].toUtf8();
        if (lengthFault(int(k) + 1, bytes.size(), longestItem(bytes)))
            return QStringLiteral("Line %1 of the project file would be longer than any path (more than %2 bytes), "
                                  "which a project file cannot keep.")
                       .arg(k + 1)
                       .arg(kMaxValueBytes)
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
    // A blank line gives no items and leaves commaTerminated false.
    if (trimmed.isEmpty())
        return out;
    // Without a comma, the trimmed line is taken as a single item.
    if (!rawLine.contains(QLatin1Char(','))) {
        out.items << trimmed;
        return out;
    }
    out.commaTerminated = true;
    // Items are split from the untrimmed line, so the blanks inside them are kept: "a,b," gives a
    // and b, while "a,b" gives only a.
    QStringList parts = rawLine.split(QLatin1Char(','));
    parts.removeLast(); // what follows the last ","
    out.items = parts;
    return out;
}

std::optional<int> CheckBoxValue(const QString& rawLine)
{
    const QString t = TrimBlanks(rawLine);
    // A blank check line reads as unchecked.
    if (t.isEmpty())
        return 0;
    // The leading number, as typed fields are read; text that starts with
    // none is not a value a check box takes.
    const QChar first = t[0];
    // Text that starts with a letter is refused here rather than being passed to LeadingNumber.
    const bool startsNumber = (first >= QLatin1Char('0') && first <= QLatin1Char('9')) || first == QLatin1Char('.')
        || first == QLatin1Char('-') || first == QLatin1Char('+');
    if (!startsNumber)
        return std::nullopt;
    // nearbyint rounds by the current rounding mode, which is to nearest by default, so "0.4"
    // reads as 0 and "1.2" as 1; "2" is refused.
    const double v = std::nearbyint(LeadingNumber(t));
    if (v != 0 && v != 1)
        return std::nullopt;
    return int(v);
}

std::optional<uint32_t> ColourValue(const QString& rawLine)
{
    // This uses ParseNumber, unlike the leading-number reading of check boxes; a failed parse, or
    // a value outside 0 to 0xFFFFFF after rounding, is refused.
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
    bool lastEnded = true;
    // Only the first kProjectLineCount lines are split, and any bytes after them are ignored.
    const QList<QByteArray> raw = splitLines(bytes, kProjectLineCount, &lastEnded);
    for (qsizetype k = 0; k < raw.size(); ++k) {
        const int line = int(k) + 1;
        // Lengths are checked on the raw bytes before decoding. On a failure, hasHeader is judged
        // from the lines decoded so far, so the message can still mention a missing header.
        if (const auto fault = lengthFault(line, raw[k].size(), longestItem(raw[k]))) {
            read.hasHeader = !read.lines.isEmpty() && TrimBlanks(read.lines[0]) == kProjectHeader;
            read.errorNumber = kErrTypeMismatch;
            read.errorLine = line;
            read.error = *fault;
            return read;
        }
        read.lines << DecodeText(raw[k]);
    }
    read.hasHeader = !read.lines.isEmpty() && TrimBlanks(read.lines[0]) == kProjectHeader;
    // The writer ends every line: a last line without its end was cut short.
    if (!lastEnded) {
        read.errorNumber = 62;
        read.errorLine = int(read.lines.size());
        read.error = QStringLiteral("Input past end of file: the line does not end with CR LF, so the file was "
                                    "cut short");
        return read;
    }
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
    // The loop ends at the first line where read.ok() no longer holds, as after a fail, and fields
    // not yet reached keep their defaults.
    for (int k = 0; k < read.lines.size() && read.ok(); ++k) {
        const QString& raw = read.lines[k];
        const QString t = TrimBlanks(raw);
        // The value comes from the raw line, while the message quotes the trimmed text.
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
    // A name or path that would lead a run out of its folders, or a control
    // character, is refused before anything is applied.
    if (read.ok()) {
        if (const auto fault = firstValueFault(d)) {
            // The image is line 23, or line 3 in a file that ends before it.
            const int line = fault->line == 23 && !read.hasLine(23) ? 3 : fault->line;
            // The code is 380 for every kind of value fault, and the fault text continues in lower
            // case after the prefix.
            fail(line, 380, QStringLiteral("Invalid property value: ") + lowerFirst(fault->text));
        }
    }
    // The folders of the pair follow its images one for one; a file cut
    // short between the two lines would leave them out of step.
    if (read.ok() && d.List3.size() != d.List1.size()) {
        d.List3.clear();
        // Each folder is rebuilt from its image path, and an image path without "/" gets an empty
        // folder.
        for (const QString& image : d.List1)
            d.List3 << FolderOf(image).value_or(QString());
    }
    return read;
}

ProjectRead ReadProjectFile(const QString& path)
{
    QFile file(path);
    // The regular-file test comes first, so a folder or a FIFO is never opened.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        ProjectRead read;
        const bool missing = !QFileInfo::exists(path);
        read.errorNumber = missing ? kErrFileNotFound : kErrFileAccess;
        // A FIFO or a folder of that name is never opened, so it has no error string.
        const QString kind = NonRegularKind(path);
        if (missing)
            read.error = QStringLiteral("File not found");
        else if (!kind.isEmpty())
            read.error = QStringLiteral("Path/File access error: it is ") + kind + QStringLiteral(", not a regular file");
        else
            read.error = QStringLiteral("Path/File access error: ") + file.errorString();
        return read;
    }
    // Only the first lines are ever used, and reading stops at once at a
    // line longer than any value it may hold.
    QByteArray bytes;
    int ends = 0;
    qsizetype lineBytes = 0;
    qsizetype itemBytes = 0;
    bool afterCr = false;
    bool stop = false;
    while (!stop) {
        const QByteArray chunk = file.read(64 * 1024);
        if (chunk.isEmpty())
            break;
        bytes += chunk;
        // This scan mirrors splitLines and lengthFault without storing lines. It counts line ends
        // and the bytes of the current line and item, and stops once the last needed line has
        // ended or a line grows too long. The rest of the chunk stays in bytes, and
        // ParseProjectFile checks it again.
        for (const char c : chunk) {
            // An LF right after a CR completes one CR LF end and is not counted a second time.
            if (c == '\n' && afterCr) {
                afterCr = false;
                continue;
            }
            afterCr = c == '\r';
            if (c == '\r' || c == '\n') {
                lineBytes = itemBytes = 0;
                stop = ++ends == kProjectLineCount;
            } else {
                ++lineBytes;
                itemBytes = c == ',' ? 0 : itemBytes + 1;
                // ends + 1 is the 1-based number of the line being filled.
                stop = lengthFault(ends + 1, lineBytes, itemBytes).has_value();
            }
            if (stop)
                break;
        }
    }
    // A read error is reported even when some bytes arrived before it.
    if (file.error() != QFileDevice::NoError) {
        ProjectRead read;
        read.errorNumber = kErrFileAccess;
        read.error = QStringLiteral("Path/File access error: ") + file.errorString();
        return read;
    }
    return ParseProjectFile(bytes);
}

QString ProjectLoadFailure(const QString& path, const ProjectRead& read)
{
    // An errorLine of 0 means no single line is to blame, as with an open failure or a file that
    // is too short.
    const QString where = read.errorLine > 0
        ? QStringLiteral("line %1 of the project file %2").arg(read.errorLine).arg(path)
        : QStringLiteral("the project file %1").arg(path);
    QString text = read.error + QStringLiteral(" (") + where + QStringLiteral(").");
    // The header note is added only when at least one line was read.
    if (!read.hasHeader && !read.lines.isEmpty())
        text += QStringLiteral(" The file does not begin with \"") + kProjectHeader + QStringLiteral("\".");
    return text + QStringLiteral(" The project was closed.");
}

} // namespace zr
