// A small TGA writer for test fixtures, samples and benchmarks. It follows
// Truevision's published TGA layout on its own, sharing no code with the
// program's loader, so that the tests compare two independent readings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A picture as the program's memory holds it: top row first, left to right,
// 4 bytes a pixel in the order blue, green, red, alpha.
struct TestPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;

    std::uint8_t* pixel(int x, int y) { return &bgra[(static_cast<std::size_t>(y) * width + x) * 4]; }
    const std::uint8_t* pixel(int x, int y) const { return &bgra[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

struct TgaForm {
    int image_type = 2;           // 1, 2, 3, or 9, 10, 11 for run-length data
    int pixel_depth = 24;         // bits per stored pixel (or index)
    bool top_row_first = false;   // descriptor bit 5
    bool right_to_left = false;   // descriptor bit 4
    int id_length = 0;            // bytes of image ID
    int map_entry_bits = 24;      // colour map entry size, for colour-mapped images (8: grey)
    int map_first = 0;            // color_map_first
    bool unused_map = false;      // a colour map in an image that does not use it
    bool rle_rows_apart = false;  // packets never cross a row boundary
    bool rle_overrun = false;     // the last packet carries pixels past the end
    bool footer = false;          // a TGA 2.0 extension area and footer
};

// The file bytes of picture in the given form. Colour-mapped forms build a
// map of the picture's colours (at most 256 for 8-bit indices); greyscale
// forms store the green channel; 15- and 16-bit forms keep 5 bits a channel.
std::vector<std::uint8_t> encode_tga(const TestPicture& picture, const TgaForm& form);

// An 18-byte header with the given fields and nothing else.
std::vector<std::uint8_t> tga_header(int image_type, int width, int height, int pixel_depth, int descriptor = 0);

// Colour bars over a grey ramp, with values that every form holds exactly
// (multiples of 8 plus their top bits, as 5-bit channels widen) and at most
// 256 colours.
TestPicture make_test_card(int width, int height);

// Pixels of a pseudo-random picture, seeded, for bulk and packing tests.
TestPicture make_noise_picture(int width, int height, std::uint32_t seed);

// The picture whose pixels pack to bytes (width bytes a row, top row
// first): each 3-bit channel widened as round(v x 255 / 7), each 2-bit one as
// v x 85, as hexpreview shows them.
TestPicture picture_of_packed_bytes(const std::vector<std::uint8_t>& bytes, int width);

// The hex load file for picture, written the plain way: a reference for the
// converter's output.
std::string reference_hex(const TestPicture& picture);

// The bytes that a hex load file's records hold, read the plain way.
std::vector<std::uint8_t> record_bytes(const std::string& hex);

// kLongRunSide squared pixels of run-length data: 8 MiB of file that make a
// gigabyte of records, so that a run on it is still writing when a test acts.
constexpr int kLongRunSide = 16384;
std::vector<std::uint8_t> encode_long_run_picture();

bool write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
bool write_text(const std::string& path, const std::string& text);
std::string read_text(const std::string& path);
