#pragma once
// Generated sources and pyramid checks shared by the tiling tests.
#include "platform/Magick.h"
#include "tiling/Splitters.h"
#include "tiling/base/PyramidPlan.h"

#include <Magick++.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <map>
#include <ostream>

// Readable QString values in gtest messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace zr {
inline void PrintTo(CutEngine e, std::ostream* os)
{
    *os << (e == CutEngine::InMemory ? "InMemory" : "ArgumentLists");
}
} // namespace zr

namespace zr::test {

inline double QuantumMax()
{
    using MagickCore::Quantum; // QuantumRange names it unqualified
    return double(QuantumRange);
}

inline QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A square of edge pixels made of 256-pixel cells: red grows from west to
// east, green from north to south, so the four quadrants of any part of the
// source differ in mean colour.
inline void MakeBlocks(const QString& path, int edge, const QString& quality = QStringLiteral("95"))
{
    const QString cells = QString::number(edge / 256);
    const MagickResult r = MagickConvert(
        {QStringLiteral("-size"), cells + QLatin1Char('x') + cells, QStringLiteral("xc:black"),
         QStringLiteral("-channel"), QStringLiteral("R"), QStringLiteral("-fx"), QStringLiteral("i/(w-1)"),
         QStringLiteral("-channel"), QStringLiteral("G"), QStringLiteral("-fx"), QStringLiteral("j/(h-1)"),
         QStringLiteral("-channel"), QStringLiteral("B"), QStringLiteral("-fx"), QStringLiteral("0.3"),
         QStringLiteral("+channel"), QStringLiteral("-scale"), QStringLiteral("%1x%1").arg(edge),
         QStringLiteral("-quality"), quality, MagickEscapeName(path)});
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
}

// A photo-like square: smooth shapes with grain, as aerial imagery compresses.
inline void MakePhoto(const QString& path, int edge)
{
    const MagickResult r = MagickConvert(
        {QStringLiteral("-seed"), QStringLiteral("7"), QStringLiteral("-size"), QStringLiteral("512x512"),
         QStringLiteral("plasma:fractal"), QStringLiteral("-resize"), QStringLiteral("%1x%1!").arg(edge),
         QStringLiteral("-attenuate"), QStringLiteral("0.4"), QStringLiteral("+noise"), QStringLiteral("Gaussian"),
         QStringLiteral("-quality"), QStringLiteral("90"), MagickEscapeName(path)});
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
}

// Every file under root, relative path -> size in bytes.
inline std::map<QString, qint64> FilesUnder(const QString& root)
{
    std::map<QString, qint64> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files[QDir(root).relativeFilePath(it.filePath())] = it.fileInfo().size();
    }
    return files;
}

inline QStringList Names(const std::map<QString, qint64>& files)
{
    QStringList names;
    for (const auto& [name, size] : files)
        names << name;
    return names;
}

// One image a source's pyramid must hold, worked out here from the layout
// (folder per level, digits 0 NW, 1 NE, 2 SW, 3 SE) independently of the cutter.
struct ExpectedImage {
    QString path; // relative to the base
    QString name;
    int x, y, edge;
};

inline std::vector<ExpectedImage> ExpectedPyramid(SizeClass cls, const QString& name, const QString& ext,
                                                  bool levelOne = true)
{
    std::vector<QString> folders;
    int edge = 0;
    switch (cls) {
    case SizeClass::Class1024:
        folders = {"Tgroup1/Sgroup1", "Tgroup1/Sgroup1", "Tgroup1/Sgroup1"};
        edge = 1024;
        break;
    case SizeClass::Class2048:
        folders = {"Tgroup1", "Tgroup1/Sgroup1", "Tgroup1/Sgroup1", "Tgroup1/Sgroup2"};
        edge = 2048;
        break;
    default:
        folders = {"Tgroup2", "Tgroup2", "Tgroup1/Sgroup1", "Tgroup1/Sgroup1", "Tgroup1/Sgroup2"};
        edge = 4096;
        break;
    }
    std::vector<ExpectedImage> all;
    std::function<void(const QString&, size_t, int, int, int)> add = [&](const QString& n, size_t level, int x,
                                                                         int y, int e) {
        if (level > 0 || levelOne)
            all.push_back({folders[level] + "/" + n + "." + ext, n, x, y, e});
        if (level + 1 == folders.size())
            return;
        for (int d = 0; d < 4; ++d)
            add(n + QStringLiteral("_%1").arg(d), level + 1, x + (d % 2) * e / 2, y + (d / 2) * e / 2, e / 2);
    };
    add(name, 0, 0, 0, edge);
    return all;
}

inline QStringList ExpectedNames(SizeClass cls, const QString& name, const QString& ext, bool levelOne = true)
{
    QStringList names;
    for (const ExpectedImage& im : ExpectedPyramid(cls, name, ext, levelOne))
        names << im.path;
    return names;
}

inline Magick::Image ReadImage(const QString& path)
{
    Magick::Image image;
    image.quiet(true);
    image.read(path.toStdString());
    return image;
}

// Mean colour of the four quadrants of an image, as 2 x 2 pixels.
inline Magick::Image Quadrants(Magick::Image image)
{
    image.filterType(Magick::BoxFilter);
    image.resize(Magick::Geometry(QStringLiteral("2x2!").toStdString()));
    return image;
}

// Largest difference of any channel of any pixel, 0..1, of two images of one size.
inline double MaxDifference(const Magick::Image& a, const Magick::Image& b)
{
    EXPECT_EQ(a.columns(), b.columns());
    EXPECT_EQ(a.rows(), b.rows());
    if (a.columns() != b.columns() || a.rows() != b.rows())
        return 1.0;
    const size_t w = a.columns(), h = a.rows();
    Magick::Image ca = a, cb = b;
    const Magick::PixelPacket* pa = ca.getConstPixels(0, 0, w, h);
    std::vector<Magick::PixelPacket> copy(pa, pa + w * h);
    const Magick::PixelPacket* pb = cb.getConstPixels(0, 0, w, h);
    const bool alphaA = ca.matte(), alphaB = cb.matte();
    double worst = 0;
    const double kQuantumMax = QuantumMax();
    for (size_t i = 0; i < w * h; ++i) {
        const double d[4] = {std::abs(double(copy[i].red) - pb[i].red), std::abs(double(copy[i].green) - pb[i].green),
                             std::abs(double(copy[i].blue) - pb[i].blue),
                             std::abs(double(alphaA ? copy[i].opacity : 0) - (alphaB ? pb[i].opacity : 0))};
        for (double v : d)
            worst = std::max(worst, v / kQuantumMax);
    }
    return worst;
}

// How far apart two images of one size are, in 8-bit steps: the root mean
// square and the worst pixel over red, green, blue (weighted by alpha, as
// they are seen) and alpha. cell > 1 compares the means of cell x cell blocks.
struct PixelDistance {
    double rms = 0;
    double worst = 0;
};

inline PixelDistance Distance(const Magick::Image& a, const Magick::Image& b, size_t cell = 1)
{
    EXPECT_EQ(a.columns(), b.columns());
    EXPECT_EQ(a.rows(), b.rows());
    if (a.columns() != b.columns() || a.rows() != b.rows())
        return {255, 255};
    const size_t w = a.columns(), h = a.rows();
    auto seen = [&](const Magick::Image& image) {
        std::vector<unsigned char> px(w * h * 4, 255);
        Magick::Image c = image;
        if (c.matte()) {
            c.write(0, 0, w, h, "RGBA", Magick::CharPixel, px.data());
        } else {
            // Without an alpha channel the opacity field holds nothing that shows.
            std::vector<unsigned char> rgb(w * h * 3);
            c.write(0, 0, w, h, "RGB", Magick::CharPixel, rgb.data());
            for (size_t i = 0; i < w * h; ++i)
                std::copy_n(&rgb[i * 3], 3, &px[i * 4]);
        }
        std::vector<double> out((w / cell) * (h / cell) * 4, 0.0);
        for (size_t y = 0; y < h; ++y) {
            for (size_t x = 0; x < w; ++x) {
                const unsigned char* p = &px[(y * w + x) * 4];
                double* o = &out[((y / cell) * (w / cell) + x / cell) * 4];
                for (int k = 0; k < 3; ++k)
                    o[k] += double(p[k]) * p[3] / 255.0 / double(cell * cell);
                o[3] += double(p[3]) / double(cell * cell);
            }
        }
        return out;
    };
    const std::vector<double> pa = seen(a), pb = seen(b);
    double sum = 0, worst = 0;
    for (size_t i = 0; i < pa.size(); ++i) {
        const double d = std::abs(pa[i] - pb[i]);
        sum += d * d;
        worst = std::max(worst, d);
    }
    return {std::sqrt(sum / double(pa.size())), worst};
}

// Share of the image that is transparent (1 - alpha, averaged).
inline double TransparentShare(const Magick::Image& image)
{
    if (!image.matte())
        return 0;
    Magick::Image c = image;
    const size_t w = c.columns(), h = c.rows();
    const Magick::PixelPacket* p = c.getConstPixels(0, 0, w, h);
    double sum = 0;
    const double kQuantumMax = QuantumMax();
    for (size_t i = 0; i < w * h; ++i)
        sum += double(p[i].opacity) / kQuantumMax;
    return sum / double(w * h);
}

// Every final image of the source is 256 x 256 and shows its own part of the
// source the right way round: the means of its quadrants are those of the
// part's quadrants.
inline void ExpectPyramidShowsSource(const QString& sourcePath, SizeClass cls, const QString& base,
                                     const QString& name, const QString& ext, double tolerance)
{
    const Magick::Image source = ReadImage(sourcePath);
    for (const ExpectedImage& im : ExpectedPyramid(cls, name, ext)) {
        SCOPED_TRACE(im.path.toStdString());
        const QString path = QDir(base).filePath(im.path);
        ASSERT_TRUE(QFile::exists(path));
        const Magick::Image out = ReadImage(path);
        EXPECT_EQ(out.columns(), 256u);
        EXPECT_EQ(out.rows(), 256u);
        Magick::Image part = source;
        part.crop(Magick::Geometry(size_t(im.edge), size_t(im.edge), im.x, im.y));
        part.page(Magick::Geometry(0, 0, 0, 0));
        EXPECT_LE(MaxDifference(Quadrants(out), Quadrants(part)), tolerance);
    }
}

inline SplitRequest FolderSpec(const QString& base, const std::vector<SplitSource>& sources, SizeClassFlags classes,
                            const QString& format = QStringLiteral("JPG"), CutEngine engine = CutEngine::InMemory)
{
    SplitRequest request;
    request.base = base;
    request.sources = sources;
    request.classes = classes;
    request.options.format = format;
    request.options.qualityText = QStringLiteral("90");
    request.options.transparentColor = QStringLiteral("RGB(255, 0, 255)");
    request.engine = engine;
    return request;
}

inline QString EngineName(CutEngine e)
{
    return e == CutEngine::InMemory ? QStringLiteral("InMemory") : QStringLiteral("ArgumentLists");
}

} // namespace zr::test
