// Smooth scaling in linear light, alpha premultiplied while averaging, in
// two passes with weights worked out once: across each row, then down each
// column. Shrinking takes Lanczos-3 stretched over the source pixels that
// one placed pixel covers, so that every source pixel counts and a fine
// pattern averages to its mean; enlarging takes Catmull-Rom, smooth with
// the least overshoot of the sharp cubics. An axis at its own size is
// copied. Shrinking by a large factor first averages whole blocks of
// pixels, as many as leave Lanczos-3 kReducingGap of them to each placed
// pixel: the result is the same to the eye, and the filter's taps, six a
// source pixel, no longer cost the most.
#include <algorithm>
#include <cmath>
#include <new>

#include "engine/place.h"
#include "engine/srgb_tables.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLanczosRadius = 3;
constexpr double kCubicRadius = 2;
// The fewest averaged blocks that a placed pixel spans after the first
// averaging. At 3, 4000 x 3000 pixels (ImageMagick's plasma, and its wizard
// enlarged) to 320 x 240 and 133 x 100 differ from Lanczos-3 over every
// source pixel by at most a seventh of an 8-bit step on average (the most
// at dark pixels beside edges, where the ringing differs), for a third of
// the time.
constexpr double kReducingGap = 3;

double lanczos3(double x) {
    x = std::fabs(x);
    if (x < 1e-9) return 1;
    if (x >= kLanczosRadius) return 0;
    return kLanczosRadius * std::sin(kPi * x) * std::sin(kPi * x / kLanczosRadius) / (kPi * kPi * x * x);
}

double catmull_rom(double x) {
    x = std::fabs(x);
    if (x < 1) return (1.5 * x - 2.5) * x * x + 1;
    if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
    return 0;
}

// One axis's weights: for each visible placed pixel, count blocks from
// first, with stride weights each (the unused ones 0). A block is box
// source pixels averaged (the last may have fewer).
struct Axis {
    int box = 1;
    std::unique_ptr<int[]> first;
    std::unique_ptr<int[]> count;
    std::unique_ptr<float[]> weights;
    int stride = 0;
    int lowest = 0;   // the first block any of them takes
    int highest = 0;  // the last
};

// A placed pixel's weights over the blocks of size source pixels, for
// placed pixels [from, to) of placed in all, normalised to add up to 1.
bool axis_weights(int source_size, int placed, int from, int to, Axis* axis) {
    const bool shrink = source_size > placed;
    axis->box = shrink ? std::max(1, static_cast<int>(static_cast<double>(source_size) / placed / kReducingGap)) : 1;
    const int size = (source_size - 1) / axis->box + 1;
    const double ratio = static_cast<double>(source_size) / axis->box / placed;
    const bool own = source_size == placed;
    const double reach = own ? 0.5 : shrink ? kLanczosRadius * ratio : kCubicRadius;
    const int outputs = to - from;
    axis->stride = static_cast<int>(std::min<double>(size, std::ceil(2 * reach) + 1));
    axis->first.reset(new (std::nothrow) int[outputs]);
    axis->count.reset(new (std::nothrow) int[outputs]);
    axis->weights.reset(new (std::nothrow) float[static_cast<std::int64_t>(outputs) * axis->stride]());
    if (axis->first == nullptr || axis->count == nullptr || axis->weights == nullptr) return false;
    axis->lowest = size;
    axis->highest = 0;
    for (int i = 0; i < outputs; ++i) {
        // The placed pixel's centre among the source pixels' centres.
        const double centre = (from + i + 0.5) * ratio - 0.5;
        int first = std::max(0, static_cast<int>(std::ceil(centre - reach)));
        int last = std::min(size - 1, static_cast<int>(std::floor(centre + reach)));
        if (own) first = last = from + i;
        last = std::min(last, first + axis->stride - 1);
        float* w = axis->weights.get() + static_cast<std::int64_t>(i) * axis->stride;
        double sum = 0;
        for (int k = first; k <= last; ++k) {
            const double d = k - centre;
            const double weight = own ? 1 : shrink ? lanczos3(d / ratio) : catmull_rom(d);
            w[k - first] = static_cast<float>(weight);
            sum += weight;
        }
        for (int k = 0; k <= last - first; ++k) w[k] = static_cast<float>(w[k] / sum);
        axis->first[i] = first;
        axis->count[i] = last - first + 1;
        axis->lowest = std::min(axis->lowest, first);
        axis->highest = std::max(axis->highest, last);
    }
    return true;
}

// Upright row y's source pixels [from, to) in linear light, premultiplied,
// four floats a pixel.
void read_row(const SrgbPicture& source, const Orientation& turn, int y, int from, int to, float* row) {
    const std::int64_t start = turn.origin + y * turn.step_y;
    if (source.bits == 16) {
        const float* table = linear_fractions16();
        for (int x = from; x < to; ++x, row += 4) {
            const std::uint16_t* p = source.samples16.get() + (start + x * turn.step_x) * 4;
            const float alpha = p[3] * (1.0f / 65535);
            for (int c = 0; c < 3; ++c) row[c] = table[p[c]] * alpha;
            row[3] = alpha;
        }
        return;
    }
    const float* table = linear_fractions8();
    const float* alphas = alpha_fractions8();
    for (int x = from; x < to; ++x, row += 4) {
        const std::uint8_t* p = source.samples8.get() + (start + x * turn.step_x) * 4;
        const float alpha = alphas[p[3]];
        for (int c = 0; c < 3; ++c) row[c] = table[p[c]] * alpha;
        row[3] = alpha;
    }
}

// Upright rows [top, bottom), blocks [across.lowest, across.highest] of
// across.box pixels, each averaged into four floats of blocks; scratch
// holds a row of their pixels.
void read_blocks(const SrgbPicture& source, const Orientation& turn, int top, int bottom, const Axis& across, float* scratch, float* blocks) {
    const int box = across.box;
    const int from = across.lowest * box;
    const int to = std::min<std::int64_t>(turn.width, (static_cast<std::int64_t>(across.highest) + 1) * box);
    const int count = across.highest - across.lowest + 1;
    if (box == 1 && bottom - top == 1) {
        read_row(source, turn, top, from, to, blocks);
        return;
    }
    std::fill(blocks, blocks + static_cast<std::int64_t>(count) * 4, 0.0f);
    for (int y = top; y < bottom; ++y) {
        read_row(source, turn, y, from, to, scratch);
        const float* in = scratch;
        for (int b = 0; b < count; ++b) {
            const int end = std::min(to, from + (b + 1) * box);
            for (int x = from + b * box; x < end; ++x, in += 4) {
                for (int c = 0; c < 4; ++c) blocks[b * 4 + c] += in[c];
            }
        }
    }
    for (int b = 0; b < count; ++b) {
        const int columns = std::min(to, from + (b + 1) * box) - (from + b * box);
        const float share = 1.0f / (static_cast<float>(columns) * static_cast<float>(bottom - top));
        for (int c = 0; c < 4; ++c) blocks[b * 4 + c] *= share;
    }
}

// One placed pixel of the first pass: count pixels of in (four floats
// each) weighted. Two sums in turn, each in named variables that stay in
// registers, so that an addition need not wait for the one before.
void weigh(const float* w, int count, const float* in, float* out) {
    float r0 = 0, g0 = 0, b0 = 0, a0 = 0, r1 = 0, g1 = 0, b1 = 0, a1 = 0;
    int k = 0;
    for (; k + 2 <= count; k += 2, in += 8) {
        r0 += w[k] * in[0];
        g0 += w[k] * in[1];
        b0 += w[k] * in[2];
        a0 += w[k] * in[3];
        r1 += w[k + 1] * in[4];
        g1 += w[k + 1] * in[5];
        b1 += w[k + 1] * in[6];
        a1 += w[k + 1] * in[7];
    }
    if (k < count) {
        r0 += w[k] * in[0];
        g0 += w[k] * in[1];
        b0 += w[k] * in[2];
        a0 += w[k] * in[3];
    }
    out[0] = r0 + r1;
    out[1] = g0 + g1;
    out[2] = b0 + b1;
    out[3] = a0 + a1;
}

// The first pass: each row of blocks that the second pass takes, scaled
// across into rows of across's outputs.
bool scale_across(const SrgbPicture& source, const Orientation& turn, const Axis& across, int columns, const Axis& down, float* rows) {
    const std::int64_t width = static_cast<std::int64_t>(across.highest - across.lowest + 1) * across.box;
    std::unique_ptr<float[]> row(new (std::nothrow) float[(width / across.box) * 4]);
    std::unique_ptr<float[]> scratch(new (std::nothrow) float[width * 4]);
    if (row == nullptr || scratch == nullptr) return false;
    for (int y = down.lowest; y <= down.highest; ++y) {
        const int top = y * down.box;
        read_blocks(source, turn, top, std::min(turn.height, top + down.box), across, scratch.get(), row.get());
        float* out = rows + static_cast<std::int64_t>(y - down.lowest) * columns * 4;
        for (int i = 0; i < columns; ++i) {
            const float* in = row.get() + static_cast<std::int64_t>(across.first[i] - across.lowest) * 4;
            weigh(across.weights.get() + static_cast<std::int64_t>(i) * across.stride, across.count[i], in, out + i * 4);
        }
    }
    return true;
}

std::uint16_t sample16(float value) {
    return static_cast<std::uint16_t>(std::min(1.0f, std::max(0.0f, value)) * 65535 + 0.5f);
}

// A premultiplied pixel back to straight alpha, 16 bits, on the canvas.
void store(const float* sum, std::uint16_t* to) {
    const float alpha = std::min(1.0f, sum[3]);
    if (alpha < 0.5f / 65535) {
        for (int c = 0; c < 4; ++c) to[c] = 0;
        return;
    }
    for (int c = 0; c < 3; ++c) to[c] = sample16(sum[c] / alpha);
    to[3] = sample16(alpha);
}

// The second pass: the rows of the first scaled down into the canvas.
bool scale_down(const float* rows, int columns, const Axis& down, const Visible& visible, LinearPicture* canvas) {
    std::unique_ptr<float[]> sum(new (std::nothrow) float[static_cast<std::int64_t>(columns) * 4]);
    if (sum == nullptr) return false;
    const std::int64_t row_floats = static_cast<std::int64_t>(columns) * 4;
    for (int y = visible.top; y < visible.bottom; ++y) {
        const int i = y - visible.top;
        std::fill(sum.get(), sum.get() + row_floats, 0.0f);
        const float* w = down.weights.get() + static_cast<std::int64_t>(i) * down.stride;
        for (int k = 0; k < down.count[i]; ++k) {
            const float* in = rows + (down.first[i] + k - down.lowest) * row_floats;
            for (std::int64_t n = 0; n < row_floats; ++n) sum[n] += w[k] * in[n];
        }
        std::uint16_t* to = canvas->samples.get() + (static_cast<std::int64_t>(y) * canvas->width + visible.left) * kLinearSamplesPerPixel;
        for (int x = 0; x < columns; ++x) store(sum.get() + x * 4, to + x * kLinearSamplesPerPixel);
    }
    return true;
}

// Both passes; false when memory runs out.
bool scale(const SrgbPicture& source, const Orientation& turn, const Placement& place, const Visible& visible, LinearPicture* canvas) {
    Axis across;
    Axis down;
    if (!axis_weights(turn.width, place.width, visible.left - place.x, visible.right - place.x, &across) ||
        !axis_weights(turn.height, place.height, visible.top - place.y, visible.bottom - place.y, &down)) {
        return false;
    }
    const int columns = visible.right - visible.left;
    const std::int64_t floats = static_cast<std::int64_t>(columns) * (down.highest - down.lowest + 1) * 4;
    std::unique_ptr<float[]> rows(new (std::nothrow) float[floats]);
    if (rows == nullptr || !scale_across(source, turn, across, columns, down, rows.get())) return false;
    return scale_down(rows.get(), columns, down, visible, canvas);
}

}  // namespace

bool place_smooth(const SrgbPicture& source, const Orientation& turn, const Placement& place, const Visible& visible, LinearPicture* canvas,
                  std::string* err) {
    if (!scale(source, turn, place, visible, canvas)) {
        *err = "not enough memory to scale the picture to " + std::to_string(place.width) + " x " + std::to_string(place.height);
        return false;
    }
    return true;
}
