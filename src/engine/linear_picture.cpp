// sRGB's transfer function as tables built once, and the linear picture's
// memory.
#include "engine/linear_picture.h"

#include <cmath>
#include <new>

#include "formats/tga_format.h"

namespace {

constexpr int kEncoded16Count = 65536;

// sRGB's decoding of an encoded value between 0 and 1, to linear light
// between 0 and 1: a straight line near black, a 2.4 power above.
double decode_srgb(double encoded) {
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

std::uint16_t linear_sample(double linear) {
    return static_cast<std::uint16_t>(std::lround(linear * kLinearFull));
}

// Filled once, on first use, and read only after: in effect a constant
// table, without 128 KiB of numbers in the source.
const std::uint16_t* linear_of_encoded16() {
    static std::uint16_t table[kEncoded16Count];
    static const bool built = [] {
        for (int i = 0; i < kEncoded16Count; ++i) table[i] = linear_sample(decode_srgb(i / 65535.0));
        return true;
    }();
    (void)built;
    return table;
}

}  // namespace

std::uint16_t linear_from_srgb8(std::uint8_t encoded) {
    // 257 x v widens 8 bits to 16 exactly (255 x 257 = 65535).
    return linear_of_encoded16()[encoded * 257];
}

std::uint16_t linear_from_srgb16(std::uint16_t encoded) {
    return linear_of_encoded16()[encoded];
}

double srgb_from_linear(std::uint16_t linear) {
    const double light = linear / static_cast<double>(kLinearFull);
    return light <= 0.0031308 ? light * 12.92 : 1.055 * std::pow(light, 1 / 2.4) - 0.055;
}

bool linear_picture_allocate(int width, int height, LinearPicture* picture, std::string* err) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(width < 0 ? 0 : width) * static_cast<std::uint64_t>(height < 0 ? 0 : height);
    const bool tga_sized = width <= kTgaMaxDimension && height <= kTgaMaxDimension;
    if (width < 0 || height < 0 || (!tga_sized && pixels > kMaxDecodedPixels)) {
        *err = "the picture is too large: " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
        return false;
    }
    picture->samples.reset(new (std::nothrow) std::uint16_t[pixels * kLinearSamplesPerPixel]);
    if (!picture->samples) {
        *err = "not enough memory for a picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
        return false;
    }
    picture->width = width;
    picture->height = height;
    return true;
}
