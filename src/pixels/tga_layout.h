// What a TGA header describes, checked before any pixel is read: the layout
// of its pixel data, and whether the file is long enough for each region.
// The loader and the decoders for tgaprepare share it, so that both accept
// the same files with the same words.
#pragma once

#include <cstdint>
#include <string>

#include "formats/tga_format.h"
#include "pixels/tga_pixels.h"

// A colour map holds at most 65535 entries (a 16-bit length), kept as blue,
// green, red, alpha: the room that tga_convert_color_map fills.
constexpr std::uint32_t kTgaMaxColorMapEntries = 65535;
constexpr std::size_t kTgaColorMapBufferBytes = std::size_t{kTgaMaxColorMapEntries} * kBytesPerPixel;

// Fills layout from the header, its colour map to be held in color_map
// (kTgaColorMapBufferBytes), or sets the reason and returns false when the
// header describes no image this program can decode.
bool tga_describe_layout(const TgaHeader& header, std::uint8_t* color_map, TgaLayout* layout, std::string* reason);

// The colour map's size in the file; none without a map.
std::uint64_t tga_color_map_bytes(const TgaHeader& header);

// Checks every region's size against what the file holds, before anything
// is read or allocated for it; *remaining is then what is left for the
// pixel data.
bool tga_check_regions(const TgaHeader& header, const TgaLayout& layout, std::uint64_t file_size, std::uint64_t* remaining, std::string* reason);

// Converts the stored colour map (tga_color_map_bytes of it) to blue,
// green, red, alpha entries in color_map.
void tga_convert_color_map(const TgaHeader& header, const std::uint8_t* stored, std::uint8_t* color_map);
