// A device-independent bitmap's header as decode_bmp.cpp reads it, for the
// pixel decoding in decode_dib_pixels.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "engine/srgb_picture.h"

constexpr int kMaxPaletteEntries = 256;

enum DibCompression : std::uint32_t { kDibRgb = 0, kDibRle8 = 1, kDibRle4 = 2, kDibBitfields = 3, kDibAlphaBitfields = 6 };

struct Dib {
    std::int64_t width;
    std::int64_t height;  // of the picture, without an icon's mask
    bool top_down;
    int bits;
    std::uint32_t compression;
    std::uint32_t masks[4];                       // red, green, blue, alpha
    std::uint8_t palette[kMaxPaletteEntries][4];  // red, green, blue, 255
    int palette_entries;
    std::uint64_t pixels_at;
};

// Fills out (allocated at the DIB's size) from the pixels at dib.pixels_at;
// in an icon, the mask behind them gives the transparency where the pixels
// carry none.
bool decode_dib_pixels(const std::uint8_t* bytes, std::size_t size, const Dib& dib, bool in_icon, SrgbPicture* out, std::string* err);
