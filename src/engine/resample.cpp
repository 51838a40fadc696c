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
// first (never fewer than the pixel before's), with stride weights each
// (the unused ones 0). A block is box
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

// count stored pixels from pixel start, step apart, in linear light,
// premultiplied, four floats a pixel.
void read_line(const SrgbPicture& source, std::int64_t start, std::int64_t step, int count, float* out) {
    if (source.bits == 16) {
        const float* table = linear_fractions16();
        for (int n = 0; n < count; ++n, out += 4) {
            const std::uint16_t* p = source.samples16.get() + (start + n * step) * 4;
            const float alpha = p[3] * (1.0f / 65535);
            for (int c = 0; c < 3; ++c) out[c] = table[p[c]] * alpha;
            out[3] = alpha;
        }
        return;
    }
    const float* table = linear_fractions8();
    const float* alphas = alpha_fractions8();
    for (int n = 0; n < count; ++n, out += 4) {
        const std::uint8_t* p = source.samples8.get() + (start + n * step) * 4;
        const float alpha = alphas[p[3]];
        for (int c = 0; c < 3; ++c) out[c] = table[p[c]] * alpha;
        out[3] = alpha;
    }
}

// The pixels a turned picture's blocks are read in at once along each
// stored row: a block's few pixels at a time, 8000 x 5300 turned took 3.4
// times as long to 320 x 240 as upright, waiting on memory at every stored
// row; 64 at a time, 1.5 times.
constexpr int kTurnedRun = 64;

// The pixels of blocks [across.lowest, across.highest] across and [first,
// first + rows) down, averaged into rows x count x 4 floats of tile.
struct BlockRows {
    int from, to;     // source columns
    int top, bottom;  // source rows
    int count;        // blocks across
};

BlockRows block_rows(const Orientation& turn, const Axis& across, const Axis& down, int first, int rows) {
    const int from = across.lowest * across.box;
    const int to = static_cast<int>(std::min<std::int64_t>(turn.width, (static_cast<std::int64_t>(across.highest) + 1) * across.box));
    const int top = first * down.box;
    const int bottom = static_cast<int>(std::min<std::int64_t>(turn.height, (static_cast<std::int64_t>(first) + rows) * down.box));
    return {from, to, top, bottom, across.highest - across.lowest + 1};
}

// The blocks' sums made averages: each divided by the pixels it holds.
void average_blocks(const BlockRows& at, const Axis& across, const Axis& down, float* tile) {
    for (int y = at.top, t = 0; y < at.bottom; y += down.box, ++t) {
        const int rows = std::min(at.bottom, y + down.box) - y;
        for (int b = 0; b < at.count; ++b) {
            const int columns = std::min(at.to, at.from + (b + 1) * across.box) - (at.from + b * across.box);
            const float share = 1.0f / (static_cast<float>(columns) * static_cast<float>(rows));
            for (int c = 0; c < 4; ++c) tile[(static_cast<std::int64_t>(t) * at.count + b) * 4 + c] *= share;
        }
    }
}

// Block rows [first, first + rows), read along the stored rows: the upright
// rows, or for a turned picture the upright columns; scratch holds one
// line of pixels.
void read_blocks(const SrgbPicture& source, const Orientation& turn, const Axis& across, const Axis& down, int first, int rows, float* scratch,
                 float* tile) {
    const BlockRows at = block_rows(turn, across, down, first, rows);
    const std::int64_t start = turn.origin + at.top * turn.step_y + at.from * turn.step_x;
    const int box = across.box;
    if (box == 1 && down.box == 1 && rows == 1) return read_line(source, start, turn.step_x, at.to - at.from, tile);
    std::fill(tile, tile + static_cast<std::int64_t>(rows) * at.count * 4, 0.0f);
    const bool turned = turn.step_x != 1 && turn.step_x != -1;
    if (!turned) {
        for (int y = at.top; y < at.bottom; ++y) {
            read_line(source, start + (y - at.top) * turn.step_y, turn.step_x, at.to - at.from, scratch);
            float* blocks = tile + static_cast<std::int64_t>((y - at.top) / down.box) * at.count * 4;
            const float* in = scratch;
            for (int b = 0; b < at.count; ++b) {
                for (int x = b * box; x < std::min(at.to - at.from, (b + 1) * box); ++x, in += 4) {
                    for (int c = 0; c < 4; ++c) blocks[b * 4 + c] += in[c];
                }
            }
        }
    } else {
        for (int x = 0; x < at.to - at.from; ++x) {
            read_line(source, start + x * turn.step_x, turn.step_y, at.bottom - at.top, scratch);
            const float* in = scratch;
            for (int t = 0; t < rows; ++t) {
                float* block = tile + (static_cast<std::int64_t>(t) * at.count + x / box) * 4;
                for (int y = t * down.box; y < std::min(at.bottom - at.top, (t + 1) * down.box); ++y, in += 4) {
                    for (int c = 0; c < 4; ++c) block[c] += in[c];
                }
            }
        }
    }
    average_blocks(at, across, down, tile);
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

// The buffers of the two passes: a line of source pixels, the rows of
// blocks read at once (up to tile_rows, tile_filled of them from
// tile_first), and the last
// rows of the first pass, as many as one placed row of the second takes,
// in turn (row r in slot r mod ring_rows).
struct Passes {
    std::unique_ptr<float[]> scratch;
    std::unique_ptr<float[]> tile;
    std::unique_ptr<float[]> ring;
    std::unique_ptr<float[]> sum;
    int tile_rows = 1;
    int tile_first = 0;
    int tile_filled = 0;  // none yet
    int ring_rows = 0;
    std::int64_t row_floats = 0;
};

bool passes_allocate(const Orientation& turn, const Axis& across, int columns, const Axis& down, Passes* passes) {
    const std::int64_t blocks = across.highest - across.lowest + 1;
    const bool turned = turn.step_x != 1 && turn.step_x != -1;
    passes->tile_rows = turned ? std::max(1, kTurnedRun / down.box) : 1;
    passes->ring_rows = down.stride;
    passes->row_floats = static_cast<std::int64_t>(columns) * 4;
    const std::int64_t line = std::max<std::int64_t>(blocks * across.box, static_cast<std::int64_t>(passes->tile_rows) * down.box);
    passes->scratch.reset(new (std::nothrow) float[line * 4]);
    passes->tile.reset(new (std::nothrow) float[passes->tile_rows * blocks * 4]);
    passes->ring.reset(new (std::nothrow) float[passes->ring_rows * passes->row_floats]);
    passes->sum.reset(new (std::nothrow) float[passes->row_floats]);
    return passes->scratch != nullptr && passes->tile != nullptr && passes->ring != nullptr && passes->sum != nullptr;
}

// The first pass for one row of blocks: averaged (read with the rows after
// it, for a turned picture), then scaled across into its slot of the ring.
void scale_across(const SrgbPicture& source, const Orientation& turn, const Axis& across, int columns, const Axis& down, int y, Passes* passes) {
    if (y < passes->tile_first || y >= passes->tile_first + passes->tile_filled) {
        passes->tile_first = y;
        passes->tile_filled = std::min(passes->tile_rows, down.highest - y + 1);
        read_blocks(source, turn, across, down, y, passes->tile_filled, passes->scratch.get(), passes->tile.get());
    }
    const std::int64_t count = across.highest - across.lowest + 1;
    const float* blocks = passes->tile.get() + (y - passes->tile_first) * count * 4;
    float* out = passes->ring.get() + (y % passes->ring_rows) * passes->row_floats;
    for (int i = 0; i < columns; ++i) {
        const float* in = blocks + static_cast<std::int64_t>(across.first[i] - across.lowest) * 4;
        weigh(across.weights.get() + static_cast<std::int64_t>(i) * across.stride, across.count[i], in, out + i * 4);
    }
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

// Both passes, one placed row at a time: the rows of the first pass that
// it takes are made as it first needs them (the placed rows take rows
// further down, never further up), so that no more of them are held than
// the ring's. False when memory runs out.
bool scale(const SrgbPicture& source, const Orientation& turn, const Placement& place, const Visible& visible, LinearPicture* canvas) {
    Axis across;
    Axis down;
    if (!axis_weights(turn.width, place.width, visible.left - place.x, visible.right - place.x, &across) ||
        !axis_weights(turn.height, place.height, visible.top - place.y, visible.bottom - place.y, &down)) {
        return false;
    }
    const int columns = visible.right - visible.left;
    Passes passes;
    if (!passes_allocate(turn, across, columns, down, &passes)) return false;
    float* sum = passes.sum.get();
    int next = down.lowest;
    for (int y = visible.top; y < visible.bottom; ++y) {
        const int i = y - visible.top;
        next = std::max(next, down.first[i]);
        for (; next < down.first[i] + down.count[i]; ++next) scale_across(source, turn, across, columns, down, next, &passes);
        std::fill(sum, sum + passes.row_floats, 0.0f);
        const float* w = down.weights.get() + static_cast<std::int64_t>(i) * down.stride;
        for (int k = 0; k < down.count[i]; ++k) {
            const float* in = passes.ring.get() + ((down.first[i] + k) % passes.ring_rows) * passes.row_floats;
            for (std::int64_t n = 0; n < passes.row_floats; ++n) sum[n] += w[k] * in[n];
        }
        std::uint16_t* to = canvas->samples.get() + (static_cast<std::int64_t>(y) * canvas->width + visible.left) * kLinearSamplesPerPixel;
        for (int x = 0; x < columns; ++x) store(sum + x * 4, to + x * kLinearSamplesPerPixel);
    }
    return true;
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
