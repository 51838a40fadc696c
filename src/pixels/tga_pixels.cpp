/*
 * Decodes TGA pixel data, stored or run-length, into the rows of a PixelBuffer, in pieces of
 * whatever size the caller has at hand. After tga_decoder_start the caller repeats tga_decode
 * until tga_decoder_finished, offering again the bytes that *used did not cover. Stored 32-bit
 * rows can instead be read straight into the picture with tga_decoder_row_place and
 * tga_decoder_row_placed. Run-length rows gather in the one static g_stored_row and may stay there
 * half full between calls, so two run-length pictures must not be decoded in turns or at once.
 */
#include "pixels/tga_pixels.h"

#include <cstring>

#include "formats/little_endian.h"
#include "formats/tga_format.h"
#include "io/failure_reason.h"
#include "kernels/tga_pixel_kernels.h"

namespace {

// One stored row of run-length data, gathered before it is converted.
std::uint8_t g_stored_row[std::size_t{kTgaMaxDimension} * kBytesPerPixel];

// A run-length packet carries at most 128 pixels.
constexpr int kMaxPacketPixels = 128;

bool is_indexed(TgaPixelForm form) {
    return form == TgaPixelForm::kIndex8 || form == TgaPixelForm::kIndex16;
}

// Looks up count stored indices in the map; false at the first index that
// the map does not hold.
bool convert_indexed(const std::uint8_t* stored, TgaPixelForm form, int count, const TgaColorMap& map, std::uint8_t* out, std::string* reason) {
    const int index_bytes = form == TgaPixelForm::kIndex8 ? 1 : 2;
    for (int i = 0; i < count; ++i, stored += index_bytes, out += kBytesPerPixel) {
        const std::uint32_t index = index_bytes == 1 ? stored[0] : std::uint32_t{read_le16(stored)};
        // Wraps round when the index lies below map.first, hence the separate test for that. With
        // first 16 and length 16, index 20 gives entry 4, while 3 and 32 are both refused.
        const std::uint32_t entry = index - map.first;
        if (index < map.first || entry >= map.length) {
            set_reason(reason, "colour index %u lies outside the colour map (entries %u to %u)", index, map.first, map.first + map.length - 1);
            return false;
        }
        std::memcpy(out, map.entries + entry * kBytesPerPixel, kBytesPerPixel);
    }
    return true;
}

void reverse_row(std::uint8_t* row, int width) {
    // Swaps inwards from both ends; the middle pixel of an odd width stays, and widths 0 and 1
    // change nothing.
    for (int left = 0, right = width - 1; left < right; ++left, --right) {
        std::uint8_t pixel[kBytesPerPixel];
        std::memcpy(pixel, row + left * kBytesPerPixel, kBytesPerPixel);
        std::memcpy(row + left * kBytesPerPixel, row + right * kBytesPerPixel, kBytesPerPixel);
        std::memcpy(row + right * kBytesPerPixel, pixel, kBytesPerPixel);
    }
}

// Where stored row number stored_row (counted in file order) goes.
std::uint8_t* destination_row(const TgaLayout& layout, PixelBuffer pixels, int stored_row) {
    // A file that starts with the bottom row is turned over here: of 4 rows, stored row 0 goes to
    // row 3 and stored row 3 to row 0.
    const int row = layout.top_row_first ? stored_row : layout.height - 1 - stored_row;
    return pixels + static_cast<std::uint64_t>(row) * static_cast<std::uint64_t>(layout.width) * kBytesPerPixel;
}

// Converts the next stored row into its place in the picture.
bool finish_row(TgaDecoder* decoder, const std::uint8_t* stored, std::string* reason) {
    const TgaLayout& layout = decoder->layout;
    std::uint8_t* row = destination_row(layout, decoder->pixels, decoder->rows_done);
    if (is_indexed(layout.form)) {
        if (!convert_indexed(stored, layout.form, layout.width, layout.color_map, row, reason)) return false;
    } else {
        tga_convert_direct(stored, layout.form, layout.width, row);
    }
    // Done after conversion, when pixels of every form are 4 bytes wide, so one reversal serves
    // them all.
    if (layout.right_to_left) reverse_row(row, layout.width);
    // Counted only once the row is complete; rows_done also chooses where the next row goes, so it
    // must not move earlier.
    ++decoder->rows_done;
    return true;
}

std::size_t stored_row_bytes(const TgaLayout& layout) {
    return static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.bytes_per_pixel);
}

template <int kPixelBytes>
void repeat_pixel_of_size(const std::uint8_t* pixel, int count, std::uint8_t* out) {
    for (int i = 0; i < count; ++i, out += kPixelBytes) std::memcpy(out, pixel, kPixelBytes);
}

// Copies with a size known at compile time, which compilers turn into a
// store or two instead of a call.
void repeat_pixel(const std::uint8_t* pixel, int pixel_bytes, int count, std::uint8_t* out) {
    switch (pixel_bytes) {
        case 1: std::memset(out, pixel[0], static_cast<std::size_t>(count)); return;
        case 2: repeat_pixel_of_size<2>(pixel, count, out); return;
        case 3: repeat_pixel_of_size<3>(pixel, count, out); return;
        default: repeat_pixel_of_size<4>(pixel, count, out); return;
    }
}

// Unpacks run-length packets into g_stored_row, a row at a time. A packet
// head and its pixel, or the literal pixels that fall into one row, are
// taken together or not at all, so that decoding can stop between any two
// handfuls of bytes.
bool decode_run_length(TgaDecoder* decoder, const std::uint8_t* bytes, std::size_t count, std::size_t* used, std::string* reason) {
    const TgaLayout& layout = decoder->layout;
    const std::size_t pixel_bytes = static_cast<std::size_t>(layout.bytes_per_pixel);
    std::size_t position = 0;
    // Cleared on each call, so that the flag tells why the latest call stopped, which
    // tga_decoder_stopped_inside reports.
    decoder->packet_needs_value = false;
    while (!tga_decoder_finished(*decoder)) {
        // A packet may reach past the end of a row or of the bytes given; a new head is read only
        // once the previous packet is used up.
        if (decoder->packet_pixels_left == 0) {
            if (position == count) break;
            const std::uint8_t head = bytes[position];
            const bool repeats = (head & 0x80) != 0;
            // Stops before the head is taken: position still points at it, so the caller must
            // offer the head again together with the whole pixel.
            if (repeats && count - position < 1 + pixel_bytes) {
                decoder->packet_needs_value = true;
                break;
            }
            // The low 7 bits hold the count less one: 0x83 repeats one pixel 4 times, 0x03
            // announces 4 literal pixels.
            decoder->packet_pixels_left = (head & 0x7F) + 1;
            decoder->packet_repeats = repeats;
            if (repeats) std::memcpy(decoder->packet_pixel, bytes + position + 1, pixel_bytes);
            position += repeats ? 1 + pixel_bytes : 1;
        }
        // Cuts the packet at the end of the row. With width 10, 8 pixels gathered and a packet of
        // 5, this pass takes 2 and the next takes 3 into the new row.
        const int room = layout.width - decoder->row_pixels;
        const int pixels = decoder->packet_pixels_left < room ? decoder->packet_pixels_left : room;
        std::uint8_t* out = g_stored_row + static_cast<std::size_t>(decoder->row_pixels) * pixel_bytes;
        if (decoder->packet_repeats) {
            repeat_pixel(decoder->packet_pixel, layout.bytes_per_pixel, pixels, out);
        } else {
            const std::size_t literal = static_cast<std::size_t>(pixels) * pixel_bytes;
            // Here the head has already been taken, perhaps in an earlier call; packet_pixels_left
            // keeps the rest, so the next bytes offered must begin with the literal pixels, not
            // with a head.
            if (count - position < literal) {
                decoder->packet_needs_value = true;
                break;
            }
            std::memcpy(out, bytes + position, literal);
            position += literal;
        }
        decoder->packet_pixels_left -= pixels;
        decoder->row_pixels += pixels;
        if (decoder->row_pixels == layout.width) {
            decoder->row_pixels = 0;
            if (!finish_row(decoder, g_stored_row, reason)) return false;
        }
    }
    // Pixels that the last packet carries beyond the picture are ignored.
    *used = position;
    return true;
}

}  // namespace

// With at least this many bytes on offer, tga_decode can take something while rows are missing; a
// buffer that holds less may get stuck with *used at 0. For run-length data of 3 bytes per pixel
// it is 1 + 128 * 3 = 385, otherwise one stored row.
std::size_t tga_decoder_unit_bytes(const TgaLayout& layout) {
    const std::size_t pixel_bytes = static_cast<std::size_t>(layout.bytes_per_pixel);
    return layout.run_length_encoded ? 1 + kMaxPacketPixels * pixel_bytes : stored_row_bytes(layout);
}

// A picture of width 0 starts with all its rows done. Otherwise its rows would take no bytes, and
// the run-length loop would have no room for any pixel and never end.
void tga_decoder_start(const TgaLayout& layout, PixelBuffer pixels, TgaDecoder* decoder) {
    *decoder = TgaDecoder{layout, pixels, layout.width == 0 ? layout.height : 0, 0, 0, false, false, {0, 0, 0, 0}};
}

bool tga_decoder_finished(const TgaDecoder& decoder) {
    return decoder.rows_done >= decoder.layout.height;
}

bool tga_decode(TgaDecoder* decoder, const std::uint8_t* bytes, std::size_t count, std::size_t* used, std::string* reason) {
    *used = 0;
    if (decoder->layout.run_length_encoded) return decode_run_length(decoder, bytes, count, used, reason);
    const std::size_t row_bytes = stored_row_bytes(decoder->layout);
    // Takes whole rows only: with rows of 300 bytes and a count of 1000, three rows are converted,
    // *used is 900 and the last 100 bytes are left to be offered again.
    while (!tga_decoder_finished(*decoder) && count - *used >= row_bytes) {
        if (!finish_row(decoder, bytes + *used, reason)) return false;
        *used += row_bytes;
    }
    return true;
}

std::uint8_t* tga_decoder_row_place(const TgaDecoder& decoder, std::size_t* bytes) {
    const TgaLayout& layout = decoder.layout;
    // Only stored 32-bit pixels already have the picture's own byte order and size; anything else
    // has to pass through tga_decode. *bytes is not set when null is returned.
    if (layout.run_length_encoded || layout.form != TgaPixelForm::kBgra32 || tga_decoder_finished(decoder)) return nullptr;
    *bytes = stored_row_bytes(layout);
    return destination_row(layout, decoder.pixels, decoder.rows_done);
}

void tga_decoder_row_placed(TgaDecoder* decoder) {
    std::size_t bytes = 0;
    // Finds the same row again, since rows_done has not moved yet. Call this once for each row
    // that tga_decoder_row_place gave out, after its bytes are filled in; without such a row the
    // address would be null.
    std::uint8_t* row = tga_decoder_row_place(*decoder, &bytes);
    if (decoder->layout.right_to_left) reverse_row(row, decoder->layout.width);
    ++decoder->rows_done;
}

// Meant for input that ends while rows are still missing; the answer depends on what the last
// tga_decode call left in packet_needs_value.
const char* tga_decoder_stopped_inside(const TgaDecoder& decoder) {
    if (!decoder.layout.run_length_encoded) return "the pixel data";
    if (decoder.packet_needs_value) return "a run-length packet";
    return "the pixel data: its run-length packets stop short of the last pixel";
}

// Writes count * 4 bytes to out, which must not overlap stored. 32-bit pixels keep their stored
// alpha.
void tga_convert_direct(const std::uint8_t* stored, TgaPixelForm form, int count, std::uint8_t* out) {
    switch (form) {
        case TgaPixelForm::kBgra32: std::memcpy(out, stored, static_cast<std::size_t>(count) * kBytesPerPixel); return;
        case TgaPixelForm::kBgr24: tga_pixel_kernels().expand_bgr24(stored, count, out); return;
        case TgaPixelForm::kBgr555: tga_pixel_kernels().expand_bgr555(stored, count, out); return;
        case TgaPixelForm::kGrey8:
        case TgaPixelForm::kGrey16: {
            const int step = form == TgaPixelForm::kGrey8 ? 1 : 2;
            for (int i = 0; i < count; ++i, stored += step, out += kBytesPerPixel) {
                // Only the first byte of a grey pixel is used: for kGrey16 the step of 2 passes
                // over the second. Alpha is set to opaque.
                out[0] = out[1] = out[2] = stored[0];
                out[3] = 0xFF;
            }
            return;
        }
        case TgaPixelForm::kIndex8:
        case TgaPixelForm::kIndex16: return;  // needs a colour map: see convert_indexed
    }
}
