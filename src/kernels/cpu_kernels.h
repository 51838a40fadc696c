// The innermost loops of a conversion, of reading records back and of the
// previews, each in a portable version and, for x86-64 processors with SSSE3
// (byte shuffles and byte multiplies), a vector version; reading records has
// an AVX2 version too, and CRC-32 uses carry-less multiplies (PCLMULQDQ)
// instead. The dispatching functions pick the best version the processor
// has; all give the same results, which the tests check.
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

// Takes the records at text that are exactly as the record writer writes
// them (hex_format.h: the mark and count, the address, sixteen " XX", CR LF;
// 63 characters each), the first for first_address and each next one 16
// further on, at most count of them; their bytes go to out, 16 a record.
// Returns how many were taken: it stops at the first record that is any
// other way, which the caller then checks and names in full. The caller
// keeps first_address + 16 x count within 32 bits.
std::size_t take_exact_records(const char* text, std::size_t count, std::uint32_t first_address, std::uint8_t* out);

// Widens count 3-2-3 bytes (packed_pixel.h) to 3 bytes each: blue, green,
// red for a TGA, red, green, blue for a PNG. Writes exactly 3 x count bytes.
void widen_packed_bgr(const std::uint8_t* packed, std::size_t count, std::uint8_t* out);
void widen_packed_rgb(const std::uint8_t* packed, std::size_t count, std::uint8_t* out);

// CRC-32 (as PNG and zlib define it: polynomial 0xEDB88320, bits from the
// low end) of count more bytes, continuing from crc, the register after the
// bytes before them (0xFFFFFFFF for none; the finished CRC is the register
// xor 0xFFFFFFFF).
std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count);

// Every version, called directly by the tests.
void expand_bgr24_portable(const std::uint8_t* stored, int count, std::uint8_t* out);
void expand_bgr24_vector(const std::uint8_t* stored, int count, std::uint8_t* out);
void expand_bgr555_portable(const std::uint8_t* stored, int count, std::uint8_t* out);
void expand_bgr555_vector(const std::uint8_t* stored, int count, std::uint8_t* out);
void format_record_data_portable(const std::uint8_t* pixels, char* out);
void format_record_data_vector(const std::uint8_t* pixels, char* out);
std::uint32_t adler32_update_portable(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count);
std::uint32_t adler32_update_vector(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count);
std::size_t take_exact_records_portable(const char* text, std::size_t count, std::uint32_t first_address, std::uint8_t* out);
std::size_t take_exact_records_vector(const char* text, std::size_t count, std::uint32_t first_address, std::uint8_t* out);
std::size_t take_exact_records_avx2(const char* text, std::size_t count, std::uint32_t first_address, std::uint8_t* out);
void widen_packed_bgr_portable(const std::uint8_t* packed, std::size_t count, std::uint8_t* out);
void widen_packed_bgr_vector(const std::uint8_t* packed, std::size_t count, std::uint8_t* out);
void widen_packed_rgb_portable(const std::uint8_t* packed, std::size_t count, std::uint8_t* out);
void widen_packed_rgb_vector(const std::uint8_t* packed, std::size_t count, std::uint8_t* out);
std::uint32_t crc32_update_portable(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count);
std::uint32_t crc32_update_carryless(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count);

// Which versions this processor runs, for the tests to say what they met.
bool cpu_has_vector_kernels();
bool cpu_has_avx2_kernels();
bool cpu_has_carryless_crc();
