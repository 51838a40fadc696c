// The levels of one 3-2-3 channel in linear light, and the two levels that
// bracket a value: what every kind of reduction chooses between. Shared by
// reduce.cpp, error_diffusion.cpp and ordered_dither.cpp.
#pragma once

#include <cstdint>

#include "engine/linear_picture.h"
#include "engine/prepare.h"

// Red and blue keep 3 bits (8 levels), green 2 (4 levels).
constexpr int kMaxLevels = 8;
// A level lies at least 256 linear steps from the next (the closest pair,
// red's 0 and 36, are over 1100 apart), so one bucket of 256 values holds
// at most one level: the bucket gives the bracket, one comparison refines it.
constexpr int kBucketShift = 8;
constexpr int kBucketCount = (kLinearFull >> kBucketShift) + 1;

struct ChannelLevels {
    int count;
    // Each level as hexpreview widens it, in linear light, rising.
    std::int32_t level[kMaxLevels];
    // The lower level of the bracket for the first value of each bucket.
    std::uint8_t bucket[kBucketCount];
    // For the kind that drops the low bits: the least linear value whose
    // 8-bit sRGB value packs to each level (none_from[0] is 0).
    std::int32_t none_from[kMaxLevels];
};

// Red's and blue's levels, and green's.
const ChannelLevels& levels_3_bits();
const ChannelLevels& levels_2_bits();

// The index k of the lower level of value's bracket: level[k] <= value <
// level[k + 1], or k = count - 2 for full light, so that k + 1 always names
// the upper level.
inline int bracket_of(const ChannelLevels& levels, int value) {
    int k = levels.bucket[value >> kBucketShift];
    if (k < levels.count - 2 && value >= levels.level[k + 1]) ++k;
    return k;
}

// Error diffusion (Floyd-Steinberg, Sierra Lite, Atkinson): false when the
// rows of carried error cannot be had.
bool diffuse_error(const LinearPicture& picture, Dither kind, std::uint8_t* out);

// Ordered dithering with a threshold table of side x side ranks (side a
// power of two, ranks 0 to side x side - 1, each once).
void dither_ordered(const LinearPicture& picture, const std::uint16_t* ranks, int side_shift, std::uint8_t* out);
