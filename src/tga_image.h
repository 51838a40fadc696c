// Reading TGA images into a PixelBuffer.
//
// The TGA file format, as this program reads it
// ----------------------------------------------
// A file is, in this order: an 18-byte header, an image ID of id_length
// bytes, an optional colour map, the pixel data, and optionally a TGA 2.0
// extension area and footer, which are ignored. All numbers are
// little-endian; the header has no padding, so fields at offsets 3 and 5 are
// unaligned and the header is taken from its bytes, never through a struct.
//
//   offset size field                 meaning
//    0     1   id_length             bytes of image ID after the header
//    1     1   color_map_type        0 no map, 1 a map follows the ID
//    2     1   image_type            1 colour-mapped, 2 true colour,
//                                    3 greyscale; 9, 10, 11 the same
//                                    run-length encoded; 0 no image
//    3     2   color_map_first       index of the first map entry
//    5     2   color_map_length      number of map entries
//    7     1   color_map_entry_size  bits per map entry: 8, 15, 16, 24, 32
//    8     2   x_origin              (screen position; ignored)
//   10     2   y_origin              (screen position; ignored)
//   12     2   width                 pixels per row, signed
//   14     2   height                rows, signed
//   16     1   pixel_depth           bits per pixel, signed
//   17     1   descriptor            bits 0-3 attribute (alpha) bits,
//                                    bit 4 rows stored right to left,
//                                    bit 5 top row stored first,
//                                    bits 6-7 interleaving (obsolete)
//
// Pixels and map entries, by size:
//   15 or 16 bits  one 16-bit word, A RRRRR GGGGG BBBBB from the top bit
//                  down; A is an attribute bit and ignored. A 5-bit channel
//                  v widens to 8 bits as (v << 3) | (v >> 2).
//   24 bits        blue, green, red
//   32 bits        blue, green, red, alpha
//   greyscale      8 bits: grey; 16 bits: grey, then an attribute byte
//   colour-mapped  an 8- or 16-bit index; the colour is map entry
//                  (index - color_map_first). Map entries take the forms
//                  above; an 8-bit entry v is the grey (v, v, v), as
//                  netpbm and ImageMagick read it.
//
// Run-length encoded pixel data is a sequence of packets, each a header byte
// h and then either one pixel repeated (h & 0x7F) + 1 times when h & 0x80 is
// set, or (h & 0x7F) + 1 literal pixels when it is clear. Packets may run on
// from one row into the next.
//
// Rows are stored bottom row first unless descriptor bit 5 is set; in the
// PixelBuffer row 0 is always the picture's top row.
#pragma once

#include <cstdint>

#include "input_file.h"
#include "pixel_buffer.h"

constexpr int kTgaHeaderBytes = 18;

// The largest width or height: the header's fields are signed 16-bit.
constexpr int kTgaMaxDimension = 32767;

struct TgaHeader {
    std::uint8_t id_length;
    std::uint8_t color_map_type;
    std::uint8_t image_type;
    std::uint16_t color_map_first;
    std::uint16_t color_map_length;
    std::uint8_t color_map_entry_size;
    std::uint16_t x_origin;
    std::uint16_t y_origin;
    std::int16_t width;
    std::int16_t height;
    std::int8_t pixel_depth;
    std::uint8_t descriptor;
};

// Takes the header's fields from the file's first 18 bytes.
TgaHeader tga_parse_header(const std::uint8_t (&bytes)[kTgaHeaderBytes]);

// Loads the image at path (UTF-8). Prints the line "tga WIDTH HEIGHT DEPTH"
// as soon as the header is read. Returns the picture, which the caller owns,
// or null on failure; tga_error() then tells why.
PixelBuffer tga_load(const char* path);

// The same for an input already open at the start of the image.
PixelBuffer tga_load_input(InputFile* input);

// True when a file of file_size bytes that starts with these header bytes
// passes every check that the loader makes before it reads the pixel data.
bool tga_header_accepted(const std::uint8_t (&bytes)[kTgaHeaderBytes], std::uint64_t file_size);

// The width and height of the last loaded header; zero before any load.
int tga_width();
int tga_height();

// Why the last tga_load failed, in plain words, or an empty string when
// there is nothing to add to the failure itself: the file could not be
// opened, or memory for the picture could not be had.
const char* tga_error();
