// The picture on its way to memory: red, green and blue in linear light,
// the light that the eye adds up, so that averaging, blending and spreading
// an error between pixels give what the eye sees.
//
// Each pixel is four 16-bit samples: red, green, blue (0 black, 65535 full
// light) and alpha (0 transparent, 65535 opaque), straight, not
// premultiplied. Rows follow one another top row first without gaps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/srgb_picture.h"

constexpr int kLinearSamplesPerPixel = 4;
constexpr std::uint16_t kLinearFull = 65535;

struct LinearPicture {
    int width = 0;
    int height = 0;
    std::unique_ptr<std::uint16_t[]> samples;
};

// Takes memory for width x height pixels (each side 0 to kTgaMaxDimension
// or, for a decoded picture, within kMaxDecodedPixels): false when the
// memory cannot be had or the size is too large; *err then says which.
// Every pixel starts transparent black (all samples 0).
bool linear_picture_allocate(int width, int height, LinearPicture* picture, std::string* err);

// sRGB's transfer function, both ways, exact to the table's step: an 8- or
// 16-bit encoded value to linear light, and linear light back to an encoded
// value between 0 and 1.
std::uint16_t linear_from_srgb8(std::uint8_t encoded);
std::uint16_t linear_from_srgb16(std::uint16_t encoded);
double srgb_from_linear(std::uint16_t linear);

// The decoded picture in linear light, as stored (orientation not applied).
bool linear_from_srgb_picture(const SrgbPicture& source, LinearPicture* out, std::string* err);
