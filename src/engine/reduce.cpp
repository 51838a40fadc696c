// The levels of 3-2-3 in linear light, the two kinds that look at one pixel
// alone (nearest, none), and the choice of kind.
#include "engine/reduce.h"

#include <cmath>

#include "engine/reduce_levels.h"
#include "formats/packed_pixel.h"

namespace {

// The 8-bit sRGB value that linear light came from, as round(encoded x
// 255): the value that tgahex would have seen.
int srgb8_of(int linear) {
    return static_cast<int>(std::lround(srgb_from_linear(static_cast<std::uint16_t>(linear)) * 255));
}

// The least linear value whose 8-bit sRGB value is at least srgb8: the
// encoding rises with the light, so a binary search finds it. Each such
// edge lies far from a rounding tie (one linear step moves the encoded
// value by over 1/600 of an 8-bit step), so every system finds the same.
std::int32_t least_linear_reaching(int srgb8) {
    int low = 0;
    int high = kLinearFull + 1;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (srgb8_of(middle) >= srgb8) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

// bits 3 or 2: the channel's levels as unpack_pixel widens them (blue for 3
// bits, green for 2), in linear light.
void fill_levels(int bits, ChannelLevels* out) {
    ChannelLevels& levels = *out;
    levels.count = 1 << bits;
    const int shift = bits == 3 ? 0 : 3;
    for (int k = 0; k < levels.count; ++k) {
        std::uint8_t blue = 0;
        std::uint8_t green = 0;
        std::uint8_t red = 0;
        unpack_pixel(static_cast<std::uint8_t>(k << shift), &blue, &green, &red);
        levels.level[k] = linear_from_srgb8(bits == 3 ? blue : green);
        // pack_pixel keeps the top bits of the 8-bit value: level k starts
        // at k x 2^(8 - bits).
        levels.none_from[k] = k == 0 ? 0 : least_linear_reaching(k << (8 - bits));
    }
    for (int k = 0; k + 1 < levels.count; ++k) {
        const std::int32_t half_gap = (levels.level[k + 1] - levels.level[k]) / 2;
        levels.least[k] = levels.level[k] - half_gap;
        levels.most[k] = levels.level[k + 1] + half_gap;
        levels.sum[k] = levels.level[k] + levels.level[k + 1];
    }
    int k = 0;
    for (int value = 0; value < kLinearValues; ++value) {
        while (k < levels.count - 2 && value >= levels.level[k + 1]) ++k;
        levels.bracket[value] = static_cast<std::uint8_t>(k);
    }
}

// Each channel's nearest level in linear light; a value halfway between two
// takes the lower.
int nearest_index(const ChannelLevels& levels, int value) {
    const int k = bracket_of(levels, value);
    return k + (2 * value > levels.sum[k]);
}

// The level that tgahex's truncation gives the value's 8-bit sRGB value.
int truncated_index(const ChannelLevels& levels, int value) {
    int k = 0;
    while (k + 1 < levels.count && value >= levels.none_from[k + 1]) ++k;
    return k;
}

template <int (*Choose)(const ChannelLevels&, int)>
void reduce_pixelwise(const LinearPicture& picture, std::uint8_t* out) {
    const ChannelLevels& red_blue = levels_3_bits();
    const ChannelLevels& green = levels_2_bits();
    const std::uint64_t pixels = static_cast<std::uint64_t>(picture.width) * static_cast<std::uint64_t>(picture.height);
    const std::uint16_t* sample = picture.samples.get();
    for (std::uint64_t i = 0; i < pixels; ++i, sample += kLinearSamplesPerPixel) {
        const int red = Choose(red_blue, sample[0]);
        const int middle = Choose(green, sample[1]);
        const int blue = Choose(red_blue, sample[2]);
        out[i] = static_cast<std::uint8_t>(red << 5 | middle << 3 | blue);
    }
}

// The thresholds of ordered dithering: Bayer's matrices, each built from
// the one of half its side by M(2n) = [4M + 0, 4M + 2; 4M + 3, 4M + 1].
constexpr std::uint16_t kBayerSeed[2][2] = {{0, 2}, {3, 1}};

constexpr int bayer_rank(int x, int y, int side) {
    if (side == 2) return kBayerSeed[y][x];
    const int half = side / 2;
    return 4 * bayer_rank(x % half, y % half, half) + kBayerSeed[y / half][x / half];
}

template <int kSide>
struct BayerMatrix {
    std::uint16_t rank[kSide * kSide];
};

template <int kSide>
constexpr BayerMatrix<kSide> bayer_matrix() {
    BayerMatrix<kSide> matrix{};
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) matrix.rank[y * kSide + x] = static_cast<std::uint16_t>(bayer_rank(x, y, kSide));
    }
    return matrix;
}

constexpr BayerMatrix<4> kBayer4 = bayer_matrix<4>();
constexpr BayerMatrix<8> kBayer8 = bayer_matrix<8>();

// Void-and-cluster ranks, 64 x 64, made by tools/make_blue_noise.cpp.
constexpr int kBlueNoiseSideShift = 6;
constexpr std::uint16_t kBlueNoiseRanks[] = {
#include "engine/blue_noise_table.inc"
};
static_assert(sizeof kBlueNoiseRanks / sizeof kBlueNoiseRanks[0] == 1u << (2 * kBlueNoiseSideShift), "the blue noise table is 64 x 64");

}  // namespace

// Filled once, on first use, and read only after: in effect constant
// tables, without their 128 KiB of numbers in the source.
const ChannelLevels& levels_3_bits() {
    static ChannelLevels levels;
    static const bool filled = (fill_levels(3, &levels), true);
    (void)filled;
    return levels;
}

const ChannelLevels& levels_2_bits() {
    static ChannelLevels levels;
    static const bool filled = (fill_levels(2, &levels), true);
    (void)filled;
    return levels;
}

bool reduce_to_323(const LinearPicture& picture, Dither kind, std::uint8_t* out, std::string* err) {
    switch (kind) {
        case Dither::kFloydSteinberg:
        case Dither::kSierraLite:
        case Dither::kAtkinson:
            if (diffuse_error(picture, kind, out)) return true;
            *err = "not enough memory to dither a picture " + std::to_string(picture.width) + " pixels wide";
            return false;
        case Dither::kBayer4: dither_ordered(picture, kBayer4.rank, 2, out); return true;
        case Dither::kBayer8: dither_ordered(picture, kBayer8.rank, 3, out); return true;
        case Dither::kBlueNoise: dither_ordered(picture, kBlueNoiseRanks, kBlueNoiseSideShift, out); return true;
        case Dither::kNearest: reduce_pixelwise<nearest_index>(picture, out); return true;
        case Dither::kNone: reduce_pixelwise<truncated_index>(picture, out); return true;
    }
    return true;
}
