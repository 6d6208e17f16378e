#pragma once
// Builds tile pyramids on disk as the cutter leaves them, for the KML tests.
#include "kml/KmlClass.h"
#include "kml/SuperOverlayWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace zr::test {

inline void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Six lines with CR LF ends.
inline QByteArray WorldFileBytes(const QStringList& lines)
{
    return lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

// The folders, kml subfolders and Tgroup1.txt of a class under base.
inline void MakePyramidFolders(const QString& base, TileClass id, const QString& ext = QStringLiteral("JPG"))
{
    const KmlClass& cls = KmlClassFor(id);
    for (const KmlLevel& lv : cls.levels) {
        QDir().mkpath(PyramidFolderPath(base, lv.nodeFolder) + QStringLiteral("/kml"));
        QDir().mkpath(PyramidFolderPath(base, lv.imageFolder));
    }
    WriteBytes(base + QStringLiteral("/Tgroup1.txt"), ext.toUtf8() + "\r\n");
}

// Digits of every node below a tile, 1..4 each; level = digits + 1.
inline std::vector<std::vector<int>> PyramidNodes(int levels)
{
    std::vector<std::vector<int>> all{{}};
    for (size_t i = 0; i < all.size(); ++i) {
        if (int(all[i].size()) + 1 >= levels)
            continue;
        for (int c = 1; c <= 4; ++c) {
            auto d = all[i];
            d.push_back(c);
            all.push_back(d);
        }
    }
    return all;
}

// Image name of a node: digits counted from 0.
inline QString NodeImageName(const QString& B, const std::vector<int>& digits)
{
    QString name = B;
    for (const int d : digits)
        name += QStringLiteral("_%1").arg(d - 1);
    return name;
}

// Node file name: digits counted from 1.
inline QString NodeFileName(const QString& B, const std::vector<int>& digits)
{
    QString name = B;
    for (const int d : digits)
        name += QStringLiteral("_%1").arg(d);
    return name + QStringLiteral(".kml");
}

// Lays the image of every node (file name chosen by nameFor; "" leaves the
// node without an image) using make(path) to create each file.
inline void MakePyramidImages(const QString& base, TileClass id, const QString& B,
                              const std::function<QString(int level, const QString& image)>& nameFor,
                              const std::function<void(const QString& path, int level)>& make)
{
    const KmlClass& cls = KmlClassFor(id);
    for (const auto& d : PyramidNodes(cls.levelCount())) {
        const int level = int(d.size()) + 1;
        const QString file = nameFor(level, NodeImageName(B, d));
        if (file.isEmpty())
            continue;
        make(PyramidFolderPath(base, cls.level(level).imageFolder) + QLatin1Char('/') + file, level);
    }
}

inline void EmptyFile(const QString& path, int)
{
    WriteBytes(path, QByteArray());
}

// What a cut leaves of each named source tile: its folders, its marker and
// an (empty) image for every node in the format ext.
inline void MakeCutPyramid(const QString& base, TileClass id, const QStringList& tiles,
                           const QString& ext = QStringLiteral("JPG"))
{
    MakePyramidFolders(base, id, ext);
    for (const QString& B : tiles) {
        MakePyramidImages(
            base, id, B, [&](int, const QString& image) { return image + QLatin1Char('.') + ext; }, EmptyFile);
    }
}

} // namespace zr::test
