// The TGA file format, as this program reads and writes it.
//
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

#include <cstddef>
#include <cstdint>

constexpr int kTgaHeaderBytes = 18;

// Where the header's fields lie, from the table above.
enum TgaHeaderOffset : int {
    kTgaIdLengthAt = 0,
    kTgaColorMapTypeAt = 1,
    kTgaImageTypeAt = 2,
    kTgaColorMapFirstAt = 3,
    kTgaColorMapLengthAt = 5,
    kTgaColorMapEntrySizeAt = 7,
    kTgaXOriginAt = 8,
    kTgaYOriginAt = 10,
    kTgaWidthAt = 12,
    kTgaHeightAt = 14,
    kTgaPixelDepthAt = 16,
    kTgaDescriptorAt = 17,
};

// The largest width or height: the header's fields are signed 16-bit.
constexpr int kTgaMaxDimension = 32767;

// The longest image ID: its length is one byte.
constexpr std::size_t kTgaMaxIdLength = 255;

// Image types: the low three bits say what the pixels are, the fourth
// whether they are run-length encoded.
constexpr std::uint8_t kTgaTypeNoImage = 0;
constexpr std::uint8_t kTgaTypeColorMapped = 1;
constexpr std::uint8_t kTgaTypeTrueColor = 2;
constexpr std::uint8_t kTgaTypeGrey = 3;
constexpr std::uint8_t kTgaTypeRunLengthBit = 0x08;

// Descriptor bits.
constexpr std::uint8_t kTgaRightToLeftBit = 0x10;
constexpr std::uint8_t kTgaTopRowFirstBit = 0x20;
constexpr std::uint8_t kTgaInterleaveBits = 0xC0;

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

// Takes the header's fields from a file's first 18 bytes.
TgaHeader tga_parse_header(const std::uint8_t (&bytes)[kTgaHeaderBytes]);

// The 18 bytes that stand for header, as tga_parse_header reads them.
void tga_write_header(const TgaHeader& header, std::uint8_t (&bytes)[kTgaHeaderBytes]);

// The header of an uncompressed true-colour image without ID or colour map,
// depth 24 or 32 bits, with its rows stored top row first or not.
TgaHeader tga_true_color_header(int width, int height, int depth, bool top_row_first);

// How one stored pixel (or colour map entry) is laid out.
enum class TgaPixelForm {
    kBgr555,   // 15 or 16 bits, 5-5-5
    kBgr24,    // blue, green, red
    kBgra32,   // blue, green, red, alpha
    kGrey8,    // grey
    kGrey16,   // grey, attribute
    kIndex8,   // colour map index
    kIndex16,  // colour map index, little-endian
};

// The colour map as the decoder looks indices up in it; entries is the
// loader's, null until it has read them.
struct TgaColorMap {
    const std::uint8_t* entries;  // blue, green, red, alpha for each entry
    std::uint32_t first;          // index of entries[0]
    std::uint32_t length;
};

// What the header says about the pixel data.
struct TgaLayout {
    int width;
    int height;
    TgaPixelForm form;
    int bytes_per_pixel;
    bool run_length_encoded;
    bool top_row_first;
    bool right_to_left;
    TgaColorMap color_map;  // used by the index forms only
};

// Why a header describes no picture that can be read from a file of its
// size; the loader puts each in words. The first ten are faults of the
// header itself, the last three of a file too short for what it promises.
enum class TgaHeaderFault {
    kNone,
    kNegativeSize,       // width or height below zero
    kColorMapType,       // a colour map type other than 0 and 1
    kInterleaved,        // descriptor bits 6-7 set
    kNoColorMap,         // colour-mapped without a map
    kIndexDepth,         // colour-mapped with indices of neither 8 nor 16 bits
    kColorMapEntrySize,  // map entries of a size not listed above
    kTrueColorDepth,     // true colour of another depth than 15, 16, 24, 32
    kGreyDepth,          // greyscale of another depth than 8, 16
    kNoImage,            // image type 0
    kImageType,          // an image type not listed above
    kEndsInImageId,      // the file ends inside the image ID
    kEndsInColorMap,     // ... inside the colour map
    kEndsInPixelData,    // ... before the least pixel data the size needs
};

// True for the faults of a file too short for what its header promises.
bool tga_fault_is_short_file(TgaHeaderFault fault);

// The bytes that a pixel or map entry of this many bits takes.
int tga_bytes_for_bits(int bits);

// The form of a colour map entry of entry_bits (one of those listed above).
TgaPixelForm tga_map_entry_form(int entry_bits);

// The colour map's size in the file; none without a map.
std::uint64_t tga_color_map_bytes(const TgaHeader& header);

// The fewest bytes of pixel data that can describe the picture: all of it
// stored, or for run-length data one run packet per 128 pixels.
std::uint64_t tga_least_pixel_bytes(const TgaLayout& layout);

// Every check that the loader makes before it reads the pixel data, on the
// header of a file of file_size bytes (at least the header's): fills
// *layout (its colour map's entries left null) and returns kNone, or the
// first fault found.
TgaHeaderFault tga_check_header(const TgaHeader& header, std::uint64_t file_size, TgaLayout* layout);

// True when a file of file_size bytes that starts with these header bytes
// passes tga_check_header.
bool tga_header_accepted(const std::uint8_t (&bytes)[kTgaHeaderBytes], std::uint64_t file_size);
