// Vector versions of the two innermost loops, for processors that have SSSE3
// (a byte shuffle). Elsewhere the portable loops in tga_pixels.cpp and
// hex_records.cpp run instead; both give the same bytes.
#pragma once

#include <cstdint>

// True when this processor runs the functions below.
bool cpu_kernels_available();

// Expands count 24-bit pixels (blue, green, red) to blue, green, red, 255.
void expand_bgr24_vector(const std::uint8_t* stored, int count, std::uint8_t* out);

// Packs the 16 pixels of a record (4 bytes each) into 3-2-3 bytes and writes
// them as 48 characters, " XX" for each.
void format_record_data_vector(const std::uint8_t* pixels, char* out);
