// ImageMagick's own filter weights applied a row at a time, on vectors of four
// doubles.
#include "Reduction.h"

#include <Magick++.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// ImageMagick's own filter weights. The library exports these, though its
// public headers leave them out.
extern "C" {
struct _ResizeFilter;
_ResizeFilter* AcquireResizeFilter(const MagickCore::Image*, const MagickCore::FilterTypes, const double,
                                   const MagickCore::MagickBooleanType, MagickCore::ExceptionInfo*);
_ResizeFilter* DestroyResizeFilter(_ResizeFilter*);
double GetResizeFilterSupport(const _ResizeFilter*);
double GetResizeFilterWeight(const _ResizeFilter*, const double);
}

namespace zr {
namespace {

// Per output position, the first source position and taps weights (zero
// where the clipped span is shorter than taps).
struct ReductionTaps {
    int taps = 0;
    std::vector<int> first;
    std::vector<double> weights;
};

using MagickCore::PixelPacket;
using MagickCore::Quantum; // QuantumRange names it unqualified

constexpr double kEpsilon = 1.0e-12; // ImageMagick's MagickEpsilon
constexpr double kRange = double(QuantumRange);
constexpr double kScale = 1.0 / kRange;

double Reciprocal(double x)
{
    const double sign = x < 0.0 ? -1.0 : 1.0;
    return sign * x >= kEpsilon ? 1.0 / x : sign / kEpsilon;
}

ReductionTaps MakeTaps(int from, int to, const _ResizeFilter* filter)
{
    // As resize: the support widens by the reduction, each output pixel takes
    // the source pixels in reach, clipped at the edges, and its weights are
    // scaled to sum to one.
    const double factor = double(to) / double(from);
    double scale = std::max(1.0 / factor + kEpsilon, 1.0);
    const double support = scale * GetResizeFilterSupport(filter);
    scale = Reciprocal(scale);
    const size_t n = static_cast<size_t>(to);
    std::vector<int> start(n), count(n);
    std::vector<std::vector<double>> weights(n);
    int taps = 1;
    for (int x = 0; x < to; ++x) {
        const double bisect = double(x + 0.5) / factor + kEpsilon;
        const int s = int(std::max(bisect - support + 0.5, 0.0));
        const int e = int(std::min(bisect + support + 0.5, double(from)));
        std::vector<double>& w = weights[size_t(x)];
        double density = 0;
        for (int j = s; j < e; ++j) {
            w.push_back(GetResizeFilterWeight(filter, scale * (double(j) - bisect + 0.5)));
            density += w.back();
        }
        if (density != 0.0 && density != 1.0) {
            density = Reciprocal(density);
            for (double& v : w)
                v *= density;
        }
        start[size_t(x)] = s;
        count[size_t(x)] = std::max(e - s, 0);
        taps = std::max(taps, count[size_t(x)]);
    }
    // Every position gets the same number of taps: spans near the far edge
    // start earlier, with zero weights in front (adding a zero changes no sum).
    ReductionTaps t;
    t.taps = taps;
    t.first.resize(n);
    t.weights.assign(n * size_t(taps), 0.0);
    for (int x = 0; x < to; ++x) {
        const int first = std::max(std::min(start[size_t(x)], from - taps), 0);
        t.first[size_t(x)] = first;
        for (int k = 0; k < count[size_t(x)]; ++k)
            t.weights[size_t(x) * size_t(taps) + size_t(start[size_t(x)] - first + k)] = weights[size_t(x)][size_t(k)];
    }
    return t;
}

// One row of pixels as doubles, b g r o, and with alpha, each pixel's alpha.
struct Row {
    std::vector<double> values;
    std::vector<double> alpha;
};

void Load(const PixelPacket* p, int n, bool matte, Row& row)
{
    for (int i = 0; i < n; ++i) {
        row.values[4 * size_t(i) + 0] = double(p[i].blue);
        row.values[4 * size_t(i) + 1] = double(p[i].green);
        row.values[4 * size_t(i) + 2] = double(p[i].red);
        row.values[4 * size_t(i) + 3] = double(p[i].opacity);
        if (matte)
            row.alpha[size_t(i)] = double(Quantum(QuantumRange - p[i].opacity));
    }
}

// Four doubles, one pixel's b g r o: the columns' pass works on whole pixels.
typedef double Pixel4 __attribute__((vector_size(32)));

[[gnu::always_inline]] inline Pixel4 LoadPixel(const double* p)
{
    Pixel4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The rows' pass for one output row: sum[i] = the weighted sum of rows[k][i]
// over the taps, term by term in the order resize adds them.
template <int N>
inline void RowsFixed(const double* const* rows, const double* w, int taps, size_t n, double* __restrict sum)
{
    const int t = N > 0 ? N : taps;
    for (size_t i = 0; i < n; i += 4) {
        Pixel4 acc = {0, 0, 0, 0};
        for (int k = 0; k < t; ++k)
            acc += w[k] * LoadPixel(rows[k] + i);
        std::memcpy(sum + i, &acc, sizeof acc);
    }
}

__attribute__((target_clones("avx2", "default"))) void Rows(const double* const* rows, const double* w, int taps,
                                                            size_t n, double* __restrict sum)
{
    switch (taps) {
    case 12: RowsFixed<12>(rows, w, taps, n, sum); return;
    case 8: RowsFixed<8>(rows, w, taps, n, sum); return;
    default: RowsFixed<0>(rows, w, taps, n, sum); return;
    }
}

// With alpha: colour weighted by w times its alpha, opacity by w alone.
__attribute__((target_clones("avx2", "default"))) void RowsAlpha(const double* const* rows,
                                                                 const double* const* alpha, const double* w,
                                                                 int taps, size_t pixels, double* __restrict sum,
                                                                 double* __restrict gamma)
{
    for (size_t i = 0; i < pixels; ++i) {
        Pixel4 acc = {0, 0, 0, 0};
        double g = 0;
        for (int k = 0; k < taps; ++k) {
            const double a = w[k] * kScale * alpha[k][i];
            const Pixel4 f = {a, a, a, w[k]};
            acc += f * LoadPixel(rows[k] + 4 * i);
            g += a;
        }
        std::memcpy(sum + 4 * i, &acc, sizeof acc);
        gamma[i] = g;
    }
}

// As ImageMagick rounds a sum to a pixel value, without branches.
[[gnu::always_inline]] inline Pixel4 Level(Pixel4 v)
{
    const Pixel4 zero = {0, 0, 0, 0}, range = {kRange, kRange, kRange, kRange}, half = {0.5, 0.5, 0.5, 0.5};
    v = v > zero ? v : zero; // and NaN to zero
    v = v < range ? v : range;
    v += half;
    // Truncated as the cast to a pixel value truncates: all of them fit an int.
    typedef int Int4 __attribute__((vector_size(16)));
    return __builtin_convertvector(__builtin_convertvector(v, Int4), Pixel4);
}

// Sums to pixel values, as resize stores each pass.
__attribute__((target_clones("avx2", "default"))) void Settle(double* sum, const double* gamma, bool matte, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        Pixel4 v = LoadPixel(sum + 4 * i);
        if (matte) {
            const double g = Reciprocal(gamma[i]);
            const Pixel4 f = {g, g, g, 1.0};
            v *= f;
        }
        v = Level(v);
        std::memcpy(sum + 4 * i, &v, sizeof v);
    }
}

// The columns' pass over one row of the rows' pass.
template <int N>
inline void ColumnsFixed(const Row& row, bool matte, const ReductionTaps& t, int to, double* __restrict out,
                         double* __restrict gamma)
{
    const int n = N > 0 ? N : t.taps;
    for (int x = 0; x < to; ++x) {
        const size_t first = size_t(t.first[size_t(x)]);
        const double* v = &row.values[first * 4];
        const double* w = &t.weights[size_t(x) * size_t(n)];
        Pixel4 acc = {0, 0, 0, 0};
        double g = 0;
        if (matte) {
            const double* a = &row.alpha[first];
            for (int j = 0; j < n; ++j) {
                const double aw = w[j] * kScale * a[j];
                const Pixel4 f = {aw, aw, aw, w[j]};
                acc += f * LoadPixel(v + 4 * j);
                g += aw;
            }
        } else {
            for (int j = 0; j < n; ++j)
                acc += w[j] * LoadPixel(v + 4 * j);
        }
        std::memcpy(out + 4 * size_t(x), &acc, sizeof acc);
        gamma[x] = g;
    }
}

__attribute__((target_clones("avx2", "default"))) void Columns(const Row& row, bool matte, const ReductionTaps& t,
                                                               int to, double* __restrict out,
                                                               double* __restrict gamma)
{
    switch (t.taps) {
    case 12: ColumnsFixed<12>(row, matte, t, to, out, gamma); return; // Lanczos, 2:1
    case 8: ColumnsFixed<8>(row, matte, t, to, out, gamma); return;   // Mitchell, 2:1
    default: ColumnsFixed<0>(row, matte, t, to, out, gamma); return;
    }
}

} // namespace

bool Reduce(int width, int height, int toWidth, int toHeight, const MagickCore::Image* like, int filter, double blur,
            const SourceRowReader& read, const ReducedRowWriter& write)
{
    MagickCore::ExceptionInfo* ex = MagickCore::AcquireExceptionInfo();
    if (!ex)
        throw std::bad_alloc(); // only memory can be missing for it
    std::unique_ptr<_ResizeFilter, decltype(&DestroyResizeFilter)> weights(
        AcquireResizeFilter(like, MagickCore::FilterTypes(filter), blur, MagickCore::MagickFalse, ex),
        &DestroyResizeFilter);
    MagickCore::DestroyExceptionInfo(ex);
    if (!weights)
        return false;
    const double xFactor = double(toWidth) / double(width), yFactor = double(toHeight) / double(height);
    const auto reach = [&](double factor) { return std::max(1.0 / factor + kEpsilon, 1.0) * GetResizeFilterSupport(weights.get()); };
    if (xFactor > yFactor || reach(xFactor) <= 0.5 || reach(yFactor) <= 0.5)
        return false;
    const bool matte = like->matte != MagickCore::MagickFalse;
    const ReductionTaps across = MakeTaps(width, toWidth, weights.get());
    const ReductionTaps down = MakeTaps(height, toHeight, weights.get());
    const size_t w = size_t(width);
    const int ring = down.taps;
    // The source rows in reach, each loaded once: output rows move down the
    // source, so row y lives in slot y % ring until it is out of reach.
    std::vector<Row> rows(size_t(ring), Row{std::vector<double>(4 * w), std::vector<double>(matte ? w : 0)});
    std::vector<int> held(size_t(ring), -1);
    std::vector<PixelPacket> packets(w);
    Row column{std::vector<double>(4 * w), std::vector<double>(matte ? w : 0)};
    const size_t to = static_cast<size_t>(toWidth);
    std::vector<double> gamma(w), reduced(4 * to), reducedGamma(to);
    std::vector<PixelPacket> out(static_cast<size_t>(toWidth));
    std::vector<const double*> tapRows(static_cast<size_t>(ring)), tapAlpha(static_cast<size_t>(ring));
    for (int y = 0; y < toHeight; ++y) {
        for (int k = 0; k < ring; ++k) {
            const int from = down.first[size_t(y)] + k;
            Row& r = rows[size_t(from % ring)];
            if (held[size_t(from % ring)] != from) {
                read(from, packets.data());
                Load(packets.data(), width, matte, r);
                held[size_t(from % ring)] = from;
            }
            tapRows[size_t(k)] = r.values.data();
            tapAlpha[size_t(k)] = r.alpha.data();
        }
        const double* wy = &down.weights[size_t(y) * size_t(ring)];
        if (matte)
            RowsAlpha(tapRows.data(), tapAlpha.data(), wy, ring, w, column.values.data(), gamma.data());
        else
            Rows(tapRows.data(), wy, ring, 4 * w, column.values.data());
        Settle(column.values.data(), gamma.data(), matte, w);
        if (matte)
            for (size_t i = 0; i < w; ++i)
                column.alpha[i] = kRange - column.values[4 * i + 3];
        Columns(column, matte, across, toWidth, reduced.data(), reducedGamma.data());
        Settle(reduced.data(), reducedGamma.data(), matte, size_t(toWidth));
        for (int x = 0; x < toWidth; ++x) {
            const double* v = &reduced[size_t(x) * 4];
            out[size_t(x)].blue = Quantum(v[0]);
            out[size_t(x)].green = Quantum(v[1]);
            out[size_t(x)].red = Quantum(v[2]);
            out[size_t(x)].opacity = Quantum(v[3]);
        }
        write(y, out.data());
    }
    return true;
}

} // namespace zr
