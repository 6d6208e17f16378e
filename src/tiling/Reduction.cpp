#include "Reduction.h"

#include <Magick++.h>

#include <algorithm>
#include <cmath>

namespace zr {
namespace {

using MagickCore::PixelPacket;
using MagickCore::Quantum; // QuantumRange names it unqualified

constexpr double kEpsilon = 1.0e-12; // ImageMagick's own, kept so taps fall alike
constexpr float kQuantumRange = float(QuantumRange);

double Sinc(double x)
{
    if (x == 0.0)
        return 1.0;
    const double a = M_PI * x;
    return std::sin(a) / a;
}

// Mitchell-Netravali, B = C = 1/3.
double Mitchell(double x)
{
    constexpr double B = 1.0 / 3.0, C = 1.0 / 3.0;
    if (x < 1.0)
        return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6.0;
    if (x < 2.0)
        return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x + (8 * B + 24 * C)) / 6.0;
    return 0.0;
}

double Support(ReductionKernel kernel)
{
    return kernel == ReductionKernel::Lanczos ? 3.0 : 2.0;
}

double Weight(ReductionKernel kernel, double x, double blur)
{
    x = std::abs(x) / blur;
    if (kernel == ReductionKernel::Lanczos)
        return Sinc(x) * Sinc(x / 3.0);
    return Mitchell(x);
}

Quantum ToQuantum(float v)
{
    if (!(v > 0.0f))
        return Quantum(0);
    if (v >= kQuantumRange)
        return Quantum(QuantumRange);
    return Quantum(v + 0.5f);
}

// Source packets as floats, b g r o; colour times alpha where alpha counts.
void ToFloats(const PixelPacket* p, int n, bool alpha, float* out)
{
    for (int i = 0; i < n; ++i) {
        const float a = alpha ? 1.0f - float(p[i].opacity) / kQuantumRange : 1.0f;
        out[4 * i + 0] = a * float(p[i].blue);
        out[4 * i + 1] = a * float(p[i].green);
        out[4 * i + 2] = a * float(p[i].red);
        out[4 * i + 3] = float(p[i].opacity);
    }
}

// sum += w * row, over n floats. The hot loop of the rows' pass.
__attribute__((target_clones("arch=haswell", "default"))) void Accumulate(float* __restrict sum,
                                                                           const float* __restrict row, float w,
                                                                           size_t n)
{
    for (size_t i = 0; i < n; ++i)
        sum[i] += w * row[i];
}

template <int N>
inline void ColumnsFixed(const float* __restrict column, const ReductionTaps& t, int to, float* __restrict out)
{
    for (int x = 0; x < to; ++x) {
        const float* v = column + size_t(t.first[size_t(x)]) * 4;
        const float* w = &t.weights[size_t(x) * N];
        float acc[4] = {0, 0, 0, 0};
        for (int j = 0; j < N; ++j)
            for (int c = 0; c < 4; ++c)
                acc[c] += w[j] * v[4 * j + c];
        for (int c = 0; c < 4; ++c)
            out[4 * x + c] = acc[c];
    }
}

// The columns' pass over one row of the rows' pass.
__attribute__((target_clones("arch=haswell", "default"))) void Columns(const float* __restrict column,
                                                                        const ReductionTaps& t, int to,
                                                                        float* __restrict out)
{
    switch (t.taps) {
    case 12: ColumnsFixed<12>(column, t, to, out); return; // Lanczos, 2:1
    case 8: ColumnsFixed<8>(column, t, to, out); return;   // Mitchell, 2:1
    default: break;
    }
    const int n = t.taps;
    for (int x = 0; x < to; ++x) {
        const float* v = column + size_t(t.first[size_t(x)]) * 4;
        const float* w = &t.weights[size_t(x) * size_t(n)];
        float acc[4] = {0, 0, 0, 0};
        for (int j = 0; j < n; ++j)
            for (int c = 0; c < 4; ++c)
                acc[c] += w[j] * v[4 * j + c];
        for (int c = 0; c < 4; ++c)
            out[4 * x + c] = acc[c];
    }
}

float Clamp(float v)
{
    return std::min(std::max(v, 0.0f), kQuantumRange);
}

// ImageMagick keeps the pass between rows and columns as an image, so an
// overshoot at a sharp edge is cut to the range before the second pass.
void ClampBetweenPasses(float* column, int width, bool alpha)
{
    for (int x = 0; x < width; ++x) {
        float* v = column + size_t(x) * 4;
        if (!alpha) {
            for (int c = 0; c < 4; ++c)
                v[c] = Clamp(v[c]);
            continue;
        }
        const float a = 1.0f - v[3] / kQuantumRange;
        const float gamma = std::abs(a) >= float(kEpsilon) ? 1.0f / a : 0.0f;
        v[3] = Clamp(v[3]);
        const float kept = 1.0f - v[3] / kQuantumRange;
        for (int c = 0; c < 3; ++c)
            v[c] = kept * Clamp(gamma * v[c]);
    }
}

} // namespace

ReductionTaps MakeReductionTaps(int from, int to, ReductionKernel kernel, double blur)
{
    // As ImageMagick's resize: the support widens by the reduction, each
    // output pixel takes the source pixels whose centres fall inside it,
    // clipped at the edges, and its weights are scaled to sum to one.
    const double factor = double(to) / double(from);
    double scale = std::max(1.0 / factor + kEpsilon, 1.0);
    const double support = scale * Support(kernel) * blur;
    scale = 1.0 / scale;
    const size_t n = static_cast<size_t>(to);
    std::vector<int> start(n), count(n);
    std::vector<std::vector<double>> weights(n);
    int taps = 0;
    for (int x = 0; x < to; ++x) {
        const double bisect = (x + 0.5) / factor + kEpsilon;
        const int s = int(std::max(bisect - support + 0.5, 0.0));
        const int e = int(std::min(bisect + support + 0.5, double(from)));
        std::vector<double>& w = weights[size_t(x)];
        double density = 0;
        for (int j = s; j < e; ++j) {
            w.push_back(Weight(kernel, scale * (j - bisect + 0.5), blur));
            density += w.back();
        }
        if (density != 0.0 && density != 1.0)
            for (double& v : w)
                v /= density;
        start[size_t(x)] = s;
        count[size_t(x)] = std::max(e - s, 0);
        taps = std::max(taps, count[size_t(x)]);
    }
    // Every position gets the same number of taps: spans near the far edge
    // start earlier, with zero weights in front.
    ReductionTaps t;
    t.taps = taps;
    t.first.resize(size_t(to));
    t.weights.assign(size_t(to) * size_t(taps), 0.0f);
    for (int x = 0; x < to; ++x) {
        const int first = std::min(start[size_t(x)], from - taps);
        t.first[size_t(x)] = first;
        for (int k = 0; k < count[size_t(x)]; ++k)
            t.weights[size_t(x) * size_t(taps) + size_t(start[size_t(x)] - first + k)] = float(weights[size_t(x)][size_t(k)]);
    }
    return t;
}

void Reduce(int width, int height, int toWidth, int toHeight, ReductionKernel kernel, double blur, bool alpha,
            const SourceRowReader& read, const ReducedRowWriter& write)
{
    const ReductionTaps across = MakeReductionTaps(width, toWidth, kernel, blur);
    const ReductionTaps down = MakeReductionTaps(height, toHeight, kernel, blur);
    const size_t rowFloats = size_t(width) * 4;
    const int ring = down.taps;
    // The source rows in reach, each converted once: output rows move down
    // the source, so row y lives in slot y % ring until it is out of reach.
    std::vector<float> rows(size_t(ring) * rowFloats);
    std::vector<int> held(size_t(ring), -1);
    std::vector<PixelPacket> packets(static_cast<size_t>(width));
    std::vector<float> column(rowFloats), reduced(size_t(toWidth) * 4);
    std::vector<PixelPacket> out(static_cast<size_t>(toWidth));
    for (int y = 0; y < toHeight; ++y) {
        std::fill(column.begin(), column.end(), 0.0f);
        const float* w = &down.weights[size_t(y) * size_t(ring)];
        for (int k = 0; k < ring; ++k) {
            const int from = down.first[size_t(y)] + k;
            float* r = &rows[size_t(from % ring) * rowFloats];
            if (held[size_t(from % ring)] != from) {
                read(from, packets.data());
                ToFloats(packets.data(), width, alpha, r);
                held[size_t(from % ring)] = from;
            }
            if (w[k] != 0.0f)
                Accumulate(column.data(), r, w[k], rowFloats);
        }
        ClampBetweenPasses(column.data(), width, alpha);
        Columns(column.data(), across, toWidth, reduced.data());
        for (int x = 0; x < toWidth; ++x) {
            const float* v = &reduced[size_t(x) * 4];
            float gamma = 1.0f;
            if (alpha) {
                // Weighted by alpha: colour over the alpha it was weighted with.
                const float a = 1.0f - v[3] / kQuantumRange;
                gamma = std::abs(a) >= float(kEpsilon) ? 1.0f / a : 0.0f;
            }
            out[size_t(x)].blue = ToQuantum(gamma * v[0]);
            out[size_t(x)].green = ToQuantum(gamma * v[1]);
            out[size_t(x)].red = ToQuantum(gamma * v[2]);
            out[size_t(x)].opacity = ToQuantum(v[3]);
        }
        write(y, out.data());
    }
}

} // namespace zr
