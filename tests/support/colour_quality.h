// How far a reduced picture looks from the picture it came from, as the eye
// sees it: both pictures in linear light, blurred by a Gaussian of sigma
// 1.2 pixels (about what the eye merges at a screen's viewing distance),
// turned into Oklab; the mean distance between them x 100. And how much the
// reduction moved the picture's mean luminance.
//
// Independent of the engine: its own sRGB decoding, in floating point.
#pragma once

#include <cstdint>
#include <vector>

struct ColourQuality {
    double distance;          // mean Oklab distance x 100 after the blur
    double luminance_change;  // (mean Y after - mean Y before) / mean Y before
};

// reference and candidate: width x height pixels of 8-bit sRGB red, green,
// blue, top row first.
ColourQuality colour_quality(const std::vector<std::uint8_t>& reference, const std::vector<std::uint8_t>& candidate, int width, int height);
