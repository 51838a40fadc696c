// Ordered dithering in linear light: at each pixel a threshold from a
// table tiled over the picture, the same for the three channels. A channel
// between its two bracketing levels takes the upper one when its place
// between them lies past the threshold, so that over a flat area of value
// v between levels a < b the share (v - a) / (b - a) of pixels takes b.
#include <cstddef>

#include "engine/reduce_levels.h"

namespace {

// With n ranks, rank r stands for the threshold (r + 1/2) / n: up when
// (value - lower) / (upper - lower) > (2r + 1) / 2n, compared in integers
// (at most 2 x 65535 x 4096, within 32 bits, kept in 64 for room).
inline int dither_channel(const ChannelLevels& levels, int value, std::int64_t twice_rank_plus_one, std::int64_t twice_ranks) {
    const int k = bracket_of(levels, value);
    const std::int64_t lower = levels.level[k];
    const std::int64_t upper = levels.level[k + 1];
    return k + ((value - lower) * twice_ranks > twice_rank_plus_one * (upper - lower));
}

}  // namespace

void dither_ordered(const LinearPicture& picture, const std::uint16_t* ranks, int side_shift, std::uint8_t* out) {
    const ChannelLevels& red_blue = levels_3_bits();
    const ChannelLevels& green = levels_2_bits();
    const int mask = (1 << side_shift) - 1;
    const std::int64_t twice_ranks = std::int64_t{2} << (2 * side_shift);
    const std::uint16_t* pixel = picture.samples.get();
    for (int y = 0; y < picture.height; ++y) {
        const std::uint16_t* rank_row = ranks + ((y & mask) << side_shift);
        std::uint8_t* out_row = out + static_cast<std::size_t>(picture.width) * y;
        for (int x = 0; x < picture.width; ++x, pixel += kLinearSamplesPerPixel) {
            const std::int64_t threshold = 2 * std::int64_t{rank_row[x & mask]} + 1;
            const int red = dither_channel(red_blue, pixel[0], threshold, twice_ranks);
            const int middle = dither_channel(green, pixel[1], threshold, twice_ranks);
            const int blue = dither_channel(red_blue, pixel[2], threshold, twice_ranks);
            out_row[x] = static_cast<std::uint8_t>(red << 5 | middle << 3 | blue);
        }
    }
}
