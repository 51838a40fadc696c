// The picture in memory, shared by the loader, the record writer and the
// driver.
//
// A PixelBuffer is one contiguous block of width x height pixels, 4 bytes
// each, in the order blue, green, red, alpha. Rows follow one another with no
// gap (a row is width x 4 bytes), and row 0 is the top row of the picture.
// Pixel x of row y starts at byte (y x width + x) x 4.
#pragma once

#include <cstdint>

// The address of the block's first byte. Code that only reads a picture
// takes it as const std::uint8_t* (a const PixelBuffer would be a constant
// pointer to bytes that can still be written).
using PixelBuffer = std::uint8_t*;

constexpr int kBytesPerPixel = 4;

// Returns a zero-filled block for pixel_count pixels, or null when the memory
// cannot be had. Zero pixels still yield a (tiny) block, since an empty
// picture is a valid picture.
PixelBuffer pixel_buffer_allocate(std::uint64_t pixel_count);

// Gives back a block from pixel_buffer_allocate; pixel_count must match.
void pixel_buffer_release(PixelBuffer pixels, std::uint64_t pixel_count);
