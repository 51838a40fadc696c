// Writing a memory image of 3-2-3 bytes as a PNG picture.
//
// The PNG is as plain as the format allows: the 8-byte signature, then
// chunks of (length, type, data, CRC-32 of type and data), all numbers
// big-endian:
//   IHDR  width, height, bit depth 8, colour type 2 (RGB), compression 0,
//         filter 0, interlace 0
//   tEXt  the caller's mark and its check (hexpreview's: preview_mark.h)
//   IDAT  one zlib stream over all IDAT chunks: header 78 01, deflate
//         blocks of the "stored" kind (a byte 00, or 01 for the last, then
//         the length and its complement as 16-bit little-endian numbers, then
//         up to 65535 bytes as they are), then the Adler-32 of the data
//   IEND  empty
// The data is each row as a filter byte 0 (none) and red, green, blue per
// pixel. Nothing is compressed, so no library is needed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/output_file.h"

// packed holds width x height bytes, top row first; each side from 1 to
// kPngMaxDimension: the caller checks them before it opens the output, so
// that a picture the format cannot hold is refused before anything is
// written. mark is the tEXt chunk's data before its check (keyword, a zero
// byte, text), as kPreviewPngText. False when a write failed (the output keeps the error).
bool write_preview_png(OutputFile* output, const std::uint8_t* packed, std::uint32_t width, std::uint32_t height, const char* mark,
                       std::size_t mark_length);
