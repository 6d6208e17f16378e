/*
 * Reads and writes the program's line-based text files. Bytes are decoded as UTF-8 with a Latin-1
 * fallback and split at any line end, and lines go back as UTF-8 with CRLF ends through the
 * replacing or direct writers of the file layer. Small helpers trim spaces, cut a text down to a
 * printable excerpt for messages, and find a file by name regardless of case.
 */
#include "TextFile.h"

#include "FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace zr {

QString TrimBlanks(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    // Only U+0020 counts, so "\t a " becomes "\t a".
    while (first < last && text[first] == QLatin1Char(' '))
        ++first;
    while (last > first && text[last - 1] == QLatin1Char(' '))
        --last;
    return text.mid(first, last - first);
}

QString PrintableExcerpt(const QString& text, qsizetype shown)
{
    QString out;
    for (qsizetype i = 0; i < text.size() && i < shown; ++i) {
        // Other_Control covers the C0 controls, DEL and the C1 controls; for "ab\ncd" with shown 3
        // the result is "ab\x0a...".
        if (text[i].category() == QChar::Other_Control)
            out += QStringLiteral("\\x%1").arg(uint(text[i].unicode()), 2, 16, QLatin1Char('0'));
        else
            out += text[i];
    }
    if (text.size() > shown)
        out += QStringLiteral("...");
    return out;
}

QStringList SplitLines(const QString& text)
{
    QStringList lines;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << current;
            current.clear();
            // CR followed by LF is one line end, so "a\r\nb\rc\n" gives "a", "b", "c".
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
        } else {
            current += c;
        }
    }
    // A final line end adds no empty last line, but an empty line inside is kept: "a\n\nb\n" gives
    // "a", "", "b", and empty text gives no lines.
    if (!current.isEmpty())
        lines << current;
    return lines;
}

QString DecodeText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // Any invalid sequence makes the whole text be read again as Latin-1, which maps every byte to
    // one character and cannot fail.
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    return text;
}

QByteArray TextBytes(const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

std::optional<QStringList> ReadTextLines(const QString& path)
{
    const FileHead head = ReadFileHead(path);
    if (!head.ok())
        return std::nullopt;
    return SplitLines(DecodeText(head.bytes));
}

bool WriteTextLines(const QString& path, const QStringList& lines, QString* error)
{
    return WriteFileReplacing(path, TextBytes(lines), error);
}

bool WriteTextLinesDirect(const QString& path, const QStringList& lines, QString* error)
{
    return WriteFileDirect(path, TextBytes(lines), error);
}

QString FindFileNoCase(const QString& folder, const QString& name, NoCaseMatch match)
{
    const QDir dir(folder);
    const bool anyButFolder = match == NoCaseMatch::AnyButFolder;
    const auto present = [&](const QString& entry) {
        const QFileInfo info(dir.filePath(entry));
        return anyButFolder ? info.exists() && !info.isDir() : info.isFile();
    };
    // The exact name is tried first, so with both "a.txt" and "A.TXT" present the one asked for
    // wins.
    if (present(name))
        return dir.filePath(name);
    // System is added only for AnyButFolder so that FIFOs, sockets and devices are listed too, and
    // each such match is checked again with present before it is taken.
    const QDir::Filters filters = QDir::Files | QDir::Hidden | (anyButFolder ? QDir::System : QDir::Filters());
    const QStringList entries = dir.entryList(filters, QDir::Name);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0 && (!anyButFolder || present(entry)))
            return dir.filePath(entry);
    }
    return QString();
}

} // namespace zr
