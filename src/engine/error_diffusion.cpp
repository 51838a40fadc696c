// Error diffusion in linear light: each pixel's channels take the nearer
// of the two levels that bracket the pixel's own value, after the error
// carried to it from pixels already reduced; what the chosen level misses
// by is handed on to the pixels not yet reduced. Rows run serpentine
// (left to right, then right to left), so that the error does not drift
// one way and draw diagonal streaks.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "engine/reduce_levels.h"

namespace {

// One neighbour's share of the error: dx along the row's direction of
// travel, dy rows below, weight in units of 2^-shift.
struct Tap {
    int dx;
    int dy;
    int weight;
};

constexpr int kMaxTaps = 6;

struct Kernel {
    int tap_count;
    Tap taps[kMaxTaps];
    int shift;
    // The part of the error handed on, in units of 2^-shift: all of it
    // but for Atkinson's, which keeps 2/8 on purpose (for crisper detail).
    int spread;
};

constexpr Kernel kFloydSteinbergKernel = {4, {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}, 4, 16};
constexpr Kernel kSierraLiteKernel = {3, {{1, 0, 2}, {-1, 1, 1}, {0, 1, 1}}, 2, 4};
constexpr Kernel kAtkinsonKernel = {6, {{1, 0, 1}, {2, 0, 1}, {-1, 1, 1}, {0, 1, 1}, {1, 1, 1}, {0, 2, 1}}, 3, 6};

// The rows of carried error: the current row and the two below (Atkinson
// reaches two down), each with room for taps that fall off either end
// (Atkinson reaches two along).
constexpr int kRingRows = 3;
constexpr int kPadPixels = 2;
constexpr int kChannels = 3;

// The shares that the pixels about to be reduced will receive, kept in
// registers rather than in the rows of carried error, so that each pixel's
// choice waits on no store and each cell below is written once: ahead[0]
// for the pixel being reduced, ahead[1] for the next along the row,
// ahead[2] for the one after; below[0],
// [1], [2] for the cells of the next row behind, under and before the
// pixel.
struct Window {
    std::int32_t ahead[kPadPixels + 1][kChannels];
    std::int32_t below[3][kChannels];
};

// Shares are taken as floor(product / 2^shift) by an arithmetic right
// shift: one instruction, where a division (rounding toward zero) takes
// four. GCC, Clang and MSVC document >> of a negative number so, and C++20
// requires it; a compiler that did otherwise stops here.
static_assert((-17 >> 4) == -2 && (-1 >> 3) == -1, "a right shift of a negative number rounds down");

// The error of one channel, handed out: every share but the last rounded
// down, the last what remains, so that the shares add up exactly to the
// part spread.
template <const Kernel& K, int direction>
inline void hand_on(int error, int x, int channel, std::int32_t* const line[kRingRows], Window* window) {
    const int spread = (error * K.spread) >> K.shift;
    int given = 0;
    for (int t = 0; t < K.tap_count; ++t) {
        const Tap& tap = K.taps[t];
        const int share = t + 1 < K.tap_count ? (error * tap.weight) >> K.shift : spread - given;
        if (tap.dy == 0) {
            window->ahead[tap.dx][channel] += share;
        } else if (tap.dy == 1) {
            window->below[tap.dx + 1][channel] += share;
        } else {
            line[tap.dy][(x + tap.dx * direction) * kChannels + channel] += share;
        }
        given += share;
    }
}

// One channel of one pixel: the level's index. The value with its carried
// error is held within half a gap beyond the pixel's own bracket, so that
// an error from a bright edge cannot drag a dark pixel to a level far from
// its own, nor grow without end; in a smooth area the carried error never
// reaches that bound.
template <const Kernel& K, int direction>
inline int reduce_channel(const ChannelLevels& levels, int value, int carry, int x, int channel, std::int32_t* const line[kRingRows],
                          Window* window) {
    const int k = bracket_of(levels, value);
    const int carried = std::min(std::max(value + carry, levels.least[k]), levels.most[k]);
    const bool up = 2 * carried > levels.sum[k];
    hand_on<K, direction>(carried - levels.level[k + up], x, channel, line, window);
    return k + up;
}

// The window moved on by one pixel: the cell behind is complete and goes
// to the row below.
template <int direction>
inline void move_window(int x, std::int32_t* below_row, Window* window) {
    for (int c = 0; c < kChannels; ++c) {
        for (int a = 0; a < kPadPixels; ++a) window->ahead[a][c] = window->ahead[a + 1][c];
        window->ahead[kPadPixels][c] = 0;
        below_row[(x - direction) * kChannels + c] += window->below[0][c];
        window->below[0][c] = window->below[1][c];
        window->below[1][c] = window->below[2][c];
        window->below[2][c] = 0;
    }
}

// One row, in its direction. The shares that run past its end go to the
// row below's pixel at that end: the next one reduced there, the rows
// running serpentine.
template <const Kernel& K, int direction>
void diffuse_row(const std::uint16_t* samples, int width, std::int32_t* const line[kRingRows], std::uint8_t* out) {
    const ChannelLevels& red_blue = levels_3_bits();
    const ChannelLevels& green = levels_2_bits();
    Window window{};
    const int first = direction > 0 ? 0 : width - 1;
    for (int x = first; x >= 0 && x < width; x += direction) {
        const std::uint16_t* pixel = samples + static_cast<std::size_t>(x) * kLinearSamplesPerPixel;
        const std::int32_t* carry = line[0] + x * kChannels;
        const int red = reduce_channel<K, direction>(red_blue, pixel[0], carry[0] + window.ahead[0][0], x, 0, line, &window);
        const int middle = reduce_channel<K, direction>(green, pixel[1], carry[1] + window.ahead[0][1], x, 1, line, &window);
        const int blue = reduce_channel<K, direction>(red_blue, pixel[2], carry[2] + window.ahead[0][2], x, 2, line, &window);
        out[x] = static_cast<std::uint8_t>(red << 5 | middle << 3 | blue);
        move_window<direction>(x, line[1], &window);
    }
    // The window now stands past the end: below[0] is the end pixel's cell.
    const int end = direction > 0 ? width - 1 : 0;
    for (int c = 0; c < kChannels; ++c) {
        std::int32_t rest = window.below[0][c] + window.below[1][c];
        for (int a = 0; a <= kPadPixels; ++a) rest += window.ahead[a][c];
        line[1][end * kChannels + c] += rest;
    }
}

// The shares that fell off either end of the rows below, given to their
// pixels at that end: so that the light of every row's ends is kept.
void fold_ends(int width, std::int32_t* const line[kRingRows]) {
    for (int channel = 0; channel < kChannels; ++channel) {
        for (int d = 1; d < kRingRows; ++d) {
            for (int pad = 1; pad <= kPadPixels; ++pad) {
                std::int32_t& left = line[d][-pad * kChannels + channel];
                std::int32_t& right = line[d][(width - 1 + pad) * kChannels + channel];
                line[d][channel] += left;
                line[d][(width - 1) * kChannels + channel] += right;
                left = 0;
                right = 0;
            }
        }
    }
}

template <const Kernel& K>
bool diffuse(const LinearPicture& picture, std::uint8_t* out) {
    const std::size_t row_entries = (static_cast<std::size_t>(picture.width) + 2 * kPadPixels) * kChannels;
    std::unique_ptr<std::int32_t[]> carry(new (std::nothrow) std::int32_t[row_entries * kRingRows]());
    if (!carry) return false;
    std::int32_t* const ring[kRingRows] = {carry.get(), carry.get() + row_entries, carry.get() + 2 * row_entries};
    const std::size_t row_samples = static_cast<std::size_t>(picture.width) * kLinearSamplesPerPixel;
    for (int y = 0; y < picture.height; ++y) {
        // This row's carry and the rows' below, each from its first pixel.
        std::int32_t* line[kRingRows];
        for (int d = 0; d < kRingRows; ++d) line[d] = ring[(y + d) % kRingRows] + kPadPixels * kChannels;
        const std::uint16_t* samples = picture.samples.get() + row_samples * y;
        std::uint8_t* out_row = out + static_cast<std::size_t>(picture.width) * y;
        if (y % 2 == 0) {
            diffuse_row<K, 1>(samples, picture.width, line, out_row);
        } else {
            diffuse_row<K, -1>(samples, picture.width, line, out_row);
        }
        if (picture.width > 0) fold_ends(picture.width, line);
        // This row's carry is spent: it comes round again as the row
        // kRingRows below.
        std::memset(ring[y % kRingRows], 0, row_entries * sizeof(std::int32_t));
    }
    return true;
}

}  // namespace

bool diffuse_error(const LinearPicture& picture, Dither kind, std::uint8_t* out) {
    switch (kind) {
        case Dither::kSierraLite: return diffuse<kSierraLiteKernel>(picture, out);
        case Dither::kAtkinson: return diffuse<kAtkinsonKernel>(picture, out);
        default: return diffuse<kFloydSteinbergKernel>(picture, out);
    }
}
