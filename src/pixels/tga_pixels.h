// Decoding of TGA pixel data, for the loader in tga_image.cpp. The format is
// described in tga_format.h. The decoder reads no file: the loader hands it
// the bytes, and the fuzzers and tests can hand it any.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/tga_format.h"
#include "pixel_buffer.h"

// Where a decoding stands between two handfuls of bytes.
struct TgaDecoder {
    TgaLayout layout;
    PixelBuffer pixels;
    int rows_done;           // stored rows, counted in file order
    int row_pixels;          // pixels of the next row unpacked (run-length data)
    int packet_pixels_left;  // of the run-length packet under way
    bool packet_repeats;
    bool packet_needs_value;  // a repeat packet's head was taken, its pixel not yet
    std::uint8_t packet_pixel[kBytesPerPixel];
};

// The most bytes that the decoder needs at once to make progress: a stored
// row. Handed fewer, it waits for more unless the data ends there.
std::size_t tga_decoder_unit_bytes(const TgaLayout& layout);

void tga_decoder_start(const TgaLayout& layout, PixelBuffer pixels, TgaDecoder* decoder);
bool tga_decoder_finished(const TgaDecoder& decoder);

// Decodes what it can of bytes[0, count); *used tells how many it took.
// False when the data holds a colour index outside the map; *reason then
// says which.
bool tga_decode(TgaDecoder* decoder, const std::uint8_t* bytes, std::size_t count, std::size_t* used, std::string* reason);

// For data stored exactly as the buffer holds it (32-bit, not run-length
// encoded): the place where the next stored row's bytes go as they are, and
// how many they are, so that they can be read straight there; null for any
// other data. tga_decoder_row_placed then finishes the row.
std::uint8_t* tga_decoder_row_place(const TgaDecoder& decoder, std::size_t* bytes);
void tga_decoder_row_placed(TgaDecoder* decoder);

// What the data ended inside, for the reason when it ends too early: "the
// pixel data", or a part of it.
const char* tga_decoder_stopped_inside(const TgaDecoder& decoder);

// Converts count stored pixels of a form without indices to blue, green,
// red, alpha.
void tga_convert_direct(const std::uint8_t* stored, TgaPixelForm form, int count, std::uint8_t* out);
