// Decoding of TGA pixel data, for the loader in tga_image.cpp. The format is
// described in tga_image.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "pixel_buffer.h"

// How one stored pixel (or colour map entry) is laid out.
enum class TgaPixelForm {
    kBgr555,   // 15 or 16 bits, 5-5-5
    kBgr24,    // blue, green, red
    kBgra32,   // blue, green, red, alpha
    kGrey8,    // grey
    kGrey16,   // grey, attribute
    kIndex8,   // colour map index
    kIndex16,  // colour map index, little-endian
};

struct TgaColorMap {
    const std::uint8_t* entries;  // blue, green, red, alpha for each entry
    std::uint32_t first;          // index of entries[0]
    std::uint32_t length;
};

struct TgaLayout {
    int width;
    int height;
    TgaPixelForm form;
    int bytes_per_pixel;
    bool run_length_encoded;
    bool top_row_first;
    bool right_to_left;
    TgaColorMap color_map;  // used by the index forms only
};

// Converts count stored pixels of a form without indices to blue, green,
// red, alpha.
void tga_convert_direct(const std::uint8_t* stored, TgaPixelForm form, int count, std::uint8_t* out);

// Reads the pixel data from file (available bytes at most) into pixels.
// False when the data ends early, cannot be read or holds a colour index
// outside the map; reason (reason_size bytes) then says which.
bool tga_decode_pixels(std::FILE* file, std::uint64_t available, const TgaLayout& layout, PixelBuffer pixels,
                       char* reason, std::size_t reason_size);
