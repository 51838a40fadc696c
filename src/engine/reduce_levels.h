// The levels of one 3-2-3 channel in linear light, and the two levels that
// bracket a value: what every kind of reduction chooses between. Shared by
// reduce.cpp, error_diffusion.cpp and ordered_dither.cpp.
#pragma once

#include <cstdint>

#include "engine/linear_picture.h"
#include "engine/prepare.h"

// Red and blue keep 3 bits (8 levels), green 2 (4 levels).
constexpr int kMaxLevels = 8;
// Every linear value has its bracket in a table: one load per channel, in
// the innermost loops (64 KiB a table, two tables).
constexpr int kLinearValues = kLinearFull + 1;

struct ChannelLevels {
    int count;
    // Each level as hexpreview widens it, in linear light, rising.
    std::int32_t level[kMaxLevels];
    // For each bracket k (level[k] to level[k + 1]), as error diffusion
    // needs them: the least and the most that a value with its carried
    // error is held to, half a gap below and above, and the two levels'
    // sum, which twice a value passes to be nearer the upper.
    std::int32_t least[kMaxLevels - 1];
    std::int32_t most[kMaxLevels - 1];
    std::int32_t sum[kMaxLevels - 1];
    // The lower level of each value's bracket: level[k] <= value <
    // level[k + 1], or k = count - 2 for full light, so that k + 1 always
    // names the upper level.
    std::uint8_t bracket[kLinearValues];
    // For the kind that drops the low bits: the least linear value whose
    // 8-bit sRGB value packs to each level (none_from[0] is 0).
    std::int32_t none_from[kMaxLevels];
};

// Red's and blue's levels, and green's.
const ChannelLevels& levels_3_bits();
const ChannelLevels& levels_2_bits();

// The index k of the lower level of value's bracket.
inline int bracket_of(const ChannelLevels& levels, int value) {
    return levels.bracket[value];
}

// Error diffusion (Floyd-Steinberg, Sierra Lite, Atkinson): false when the
// rows of carried error cannot be had.
bool diffuse_error(const LinearPicture& picture, Dither kind, std::uint8_t* out);

// Ordered dithering with a threshold table of side x side ranks (side a
// power of two, ranks 0 to side x side - 1, each once).
void dither_ordered(const LinearPicture& picture, const std::uint16_t* ranks, int side_shift, std::uint8_t* out);
