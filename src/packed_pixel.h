// The ground that the record writer (hex_records) and its inner loops
// (cpu_kernels) stand on: a pixel packed into one byte of 3-2-3 colour, and
// the digits that bytes are written in. The hex load file's layout is
// described in hex_records.h.
#pragma once

#include <cstdint>

// The data bytes, and so the pixels, in one record.
constexpr int kRecordDataBytes = 16;

// Upper case, as the records are written and read.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// The top 3 bits of red, 2 of green and 3 of blue, in that order from bit 7
// down. The lower bits are dropped, with no rounding.
inline std::uint8_t pack_pixel(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    return static_cast<std::uint8_t>(((red >> 5) << 5) | ((green >> 6) << 3) | (blue >> 5));
}
