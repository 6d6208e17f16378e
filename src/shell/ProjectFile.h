#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace zr {

// The .zmr project file: two header lines and one value per line, 31 lines,
// CR LF ends. Numbers are written in the Print form (" 1 "); readers trim.
inline constexpr int kProjectLineCount = 31;
inline const QString kProjectHeader = QStringLiteral("#ZMR Project File");
inline const QString kProjectRule = QStringLiteral("#----------------");

// Every value a project file keeps, named after the field it comes from.
struct ProjectFileData {
    QString Projectimage;
    int Check5 = 0;
    int Check2 = 0;
    QString tilesdirr;
    QStringList List2;
    QString pathtogoogle;
    QString kmlpath;
    int Check3 = 0;
    QString Text11;
    QString projname;
    QString Label1, Label2, Label3, Label4;
    QString Combo1;
    QString Combo2;
    int Check4 = 0;
    uint32_t Label25 = 0; // red + 256 green + 65536 blue
    QString Combo4;
    QString projdir;
    QString imagename;
    QString Level4096Path;
    int Check1 = 0;
    int Check6 = 0;
    QStringList List1;
    QStringList List3;
    QString Combo5;
    QString Largeimage;

    bool operator==(const ProjectFileData&) const = default;
};

// A number as Print writes it: a blank (or the minus sign), the digits, a blank.
QString PrintNumber(long long value);

// Why the data cannot be written so that it reads back the same: a list item
// holding "," or a line break, a value holding a line break, or a value the
// reader refuses (see ParseProjectFile). nullopt: fine.
std::optional<QString> ProjectFileRefusal(const ProjectFileData& data);

// The 31 lines, without their line ends.
QStringList ProjectFileLines(const ProjectFileData& data);

// A line's value as the reader takes it: without its surrounding blanks.
QString ProjectLineText(const QString& rawLine);

// A list line as the reader splits it: every "," ends an item taken from the
// untrimmed line, text after the last "," is dropped; a line without "," is
// one trimmed item; a blank line is no item.
struct ListLine {
    QStringList items;
    bool commaTerminated = false;
};
ListLine ReadListLine(const QString& rawLine);

// Check box value of a line: a leading number rounded to 0 or 1; a blank line
// is 0. nullopt when the line is no check box value.
std::optional<int> CheckBoxValue(const QString& rawLine);
// A colour line: a whole number 0..16777215 (a decimal fraction is rounded).
std::optional<uint32_t> ColourValue(const QString& rawLine);

// What a project file holds, read and checked before any of it is applied.
struct ProjectRead {
    // The lines read, untrimmed, at most 31 (any further lines are never read).
    QStringList lines;
    ProjectFileData data; // a value whose line is missing keeps its default
    bool hasHeader = false;
    // 0: the file can be applied. Otherwise the run-time error number and the
    // 1-based line at fault (0 when the file as a whole is at fault).
    int errorNumber = 0;
    int errorLine = 0;
    QString error;

    bool ok() const { return errorNumber == 0; }
    bool hasLine(int line) const { return line >= 1 && line <= lines.size(); }
};

// Splits bytes at CR LF, LF or CR, each line read as UTF-8 or else Latin-1.
// Refused: a line longer than any path (a list line: an item longer, or the
// line longer than 64 paths), a last line without its end (the file was cut
// short), a name with a "/" or that is "." or "..", a path with a ".." part,
// and a control character in any value.
ProjectRead ParseProjectFile(const QByteArray& bytes);
// Reads the file's first 31 lines and parses them; reading stops at once at
// a line too long to be one.
ProjectRead ReadProjectFile(const QString& path);

// The message the user is shown for a project file that cannot be loaded.
QString ProjectLoadFailure(const QString& path, const ProjectRead& read);

} // namespace zr
