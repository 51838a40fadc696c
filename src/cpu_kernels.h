// The innermost loops of a conversion and of a PNG preview, each in a
// portable version and,
// for x86-64 processors with SSSE3 (byte shuffles and byte multiplies), a
// vector version. The dispatching functions pick the vector one when the
// processor has it; both give the same bytes, which the tests check.
#pragma once

#include <cstddef>
#include <cstdint>

// Expands count 24-bit pixels (blue, green, red) to blue, green, red, 255.
void expand_bgr24(const std::uint8_t* stored, int count, std::uint8_t* out);

// Expands count 16-bit little-endian pixels, 5 bits each of blue (bits 0-4),
// green and red and a top bit that is ignored, to blue, green, red, 255. A
// 5-bit value v widens to (v << 3) | (v >> 2), so that 0 stays 0 and 31
// becomes 255.
void expand_bgr555(const std::uint8_t* stored, int count, std::uint8_t* out);

// Packs the 16 pixels of a record (4 bytes each) into 3-2-3 bytes and writes
// them as 48 characters, " XX" for each.
void format_record_data(const std::uint8_t* pixels, char* out);

// Adler-32 (as zlib defines it) of count more bytes, continuing from adler,
// the value of the bytes before them (1 for none).
std::uint32_t adler32_update(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count);

// Both versions, called directly by the tests.
void expand_bgr24_portable(const std::uint8_t* stored, int count, std::uint8_t* out);
void expand_bgr24_vector(const std::uint8_t* stored, int count, std::uint8_t* out);
void expand_bgr555_portable(const std::uint8_t* stored, int count, std::uint8_t* out);
void expand_bgr555_vector(const std::uint8_t* stored, int count, std::uint8_t* out);
void format_record_data_portable(const std::uint8_t* pixels, char* out);
void format_record_data_vector(const std::uint8_t* pixels, char* out);
std::uint32_t adler32_update_portable(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count);
std::uint32_t adler32_update_vector(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count);
