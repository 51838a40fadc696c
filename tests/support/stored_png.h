// An independent reading of the PNGs that hexpreview writes (8-bit RGB, one
// zlib stream of stored deflate blocks, filter 0 on every row), for the tests
// and the benchmark. It shares no code with the program's writer and checks
// everything a decoder may skip: the CRC-32 of every chunk, IDAT's included,
// computed a bit at a time, and the stream's Adler-32, reduced at every byte.
#pragma once

#include <cstdint>
#include <string>

struct StoredPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string rgb;  // red, green, blue for each pixel, top row first
};

// False when png is not such a file or a checksum is wrong; reason then
// says what.
bool read_stored_png(const std::string& png, StoredPng* picture, std::string* reason);

// The CRC-32 of count bytes from at on, a bit at a time, as PNG computes it:
// for the chunks here and the check in the programs' marks.
std::uint32_t bitwise_crc32(const std::string& bytes, std::size_t at, std::size_t count);
