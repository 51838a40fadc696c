// Writing a picture as a hex load file.
//
// The hex load file describes a byte-addressed memory in which byte n holds
// pixel n of the picture, counted row by row from the top-left pixel. Each
// pixel is one byte of 3-2-3 colour:
//
//   bit  7 6 5 4 3 2 1 0
//        R R R G G B B B    the top 3 bits of red, 2 of green, 3 of blue
//
// The file is a sequence of records in address order, one per line, with no
// header, end record or trailing text; an empty picture gives an empty file.
// A record is 61 characters and a carriage return and line feed:
//
//   + 10 00000010 E0 18 07 FF 00 94 ... (16 bytes in all)
//   | |  |        '-- 16 data bytes, each a space and 2 upper-case hex digits
//   | |  '-- address of the first byte, 8 upper-case hex digits
//   | '-- byte count, always 10 (hex for 16)
//   '-- record mark
#pragma once

#include <cstdint>
#include <cstdio>

#include "packed_pixel.h"
#include "pixel_buffer.h"

// "+ 10 " and 8 address digits, then " XX" for each data byte.
constexpr int kRecordTextLength = 13 + 3 * kRecordDataBytes;
// Carriage return and line feed on every system, so that the file's bytes do
// not depend on where it was written.
constexpr char kRecordLineEnd[] = "\r\n";
constexpr int kRecordLineEndLength = 2;
constexpr int kRecordLineLength = kRecordTextLength + kRecordLineEndLength;

// The colour channels of a packed byte, widened back to 8 bits: red and blue
// as round(v x 255 / 7), green as v x 85, so that packing them again gives
// the same byte.
void unpack_pixel(std::uint8_t packed, std::uint8_t* blue, std::uint8_t* green, std::uint8_t* red);

// Writes the records for a width x height picture to a stream open for
// binary writing. width x height must be a multiple of 16 (the driver
// refuses widths that are not), so that every record is whole. Write errors
// are left on the stream for the caller to find (ferror, fclose).
void write_hex_records(std::FILE* stream, const std::uint8_t* pixels, int width, int height);

// Reads a hex load file back, strictly: every record as write_hex_records
// writes it, addresses from 0 in steps of 16, each line ended by CR LF (or a
// bare LF), nothing after the last record. stream_size bounds the memory
// taken. Returns the memory's bytes (to be released with std::free) and
// their number, or null; hex_read_error() then says where and what.
std::uint8_t* read_hex_records(std::FILE* stream, std::uint64_t stream_size, std::uint64_t* byte_count);

// Why the last read_hex_records failed; an empty string after a success.
const char* hex_read_error();
