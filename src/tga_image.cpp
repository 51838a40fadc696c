/*
 * Loads a TGA picture into a newly allocated pixel buffer, walking the input in stored order:
 * header, image ID, colour map, pixel data. Opening by path is a thin layer that ends in the same
 * loading routine as an already open input, and closes the input whether or not that succeeds. The
 * parsed header, the failure text and the converted colour map live in file-wide variables, so
 * each load replaces what the one before left and two loads must not run at once. The size and
 * error queries merely read those variables.
 */
#include "tga_image.h"

#include <string>

#include "io/console.h"
#include "io/failure_reason.h"
#include "io/picture_signature.h"
#include "pixels/tga_fault_words.h"
#include "pixels/tga_pixels.h"

namespace {

// The header of the image last loaded: all zero until then.
TgaHeader g_header;

// The reason for the last failure; empty when there is none to add.
std::string g_reason;

// A colour map holds at most 65535 entries (a 16-bit length), kept as blue,
// green, red, alpha.
constexpr std::uint32_t kMaxColorMapEntries = 65535;
std::uint8_t g_color_map[kMaxColorMapEntries * kBytesPerPixel];

// Fills the picture from the pixel data, which the decoder takes in
// handfuls; rows stored as the buffer holds them are read straight into
// their place.
bool read_pixels(InputFile* input, const TgaLayout& layout, PixelBuffer pixels, std::string* reason) {
    // Each turn either reads one row into place or hands the decoder buffered bytes; the loop ends
    // when the decoder has finished or no progress is possible.
    TgaDecoder decoder;
    tga_decoder_start(layout, pixels, &decoder);
    const std::size_t unit = tga_decoder_unit_bytes(layout);
    int error = 0;
    while (!tga_decoder_finished(decoder)) {
        std::size_t row_bytes = 0;
        if (std::uint8_t* row = tga_decoder_row_place(decoder, &row_bytes)) {
            if (!input_read(input, row, row_bytes, &error)) break;
            // These bytes bypassed tga_decode, so the decoder has to be told that the row is
            // filled.
            tga_decoder_row_placed(&decoder);
            continue;
        }
        std::size_t count = 0;
        const std::uint8_t* bytes = input_peek(input, unit, &count, &error);
        std::size_t used = 0;
        if (!tga_decode(&decoder, bytes, count, &used, reason)) return false;
        input_consume(input, used);
        // Nothing taken while pixels are still missing means the input has no more to give;
        // without this the loop would spin forever.
        if (used == 0 && !tga_decoder_finished(decoder)) break;
    }
    // Asked before error, so that a read failure met once the picture is complete does not refuse
    // it.
    if (tga_decoder_finished(decoder)) return true;
    if (error != 0) {
        set_reason(reason, "the pixel data cannot be read: %s", error_text(error));
    } else {
        set_reason(reason, "the file ends inside %s", tga_decoder_stopped_inside(decoder));
    }
    return false;
}

}  // namespace

PixelBuffer tga_load_input(InputFile* input) {
    std::string* reason = &g_reason;
    reason->clear();
    const std::uint64_t file_size = input->size;
    if (file_size < kTgaHeaderBytes) {
        set_reason(reason, "the file is %llu bytes long, shorter than the %d-byte TGA header", static_cast<unsigned long long>(file_size),
                   kTgaHeaderBytes);
        std::string other_format;
        // Another format's signature explains more than the length does, so its words replace
        // those set above.
        if (signature_refusal_reason(input, nullptr, 0, &other_format)) *reason = other_format;
        return nullptr;
    }
    std::uint8_t header_bytes[kTgaHeaderBytes];
    int error = 0;
    if (!input_read(input, header_bytes, sizeof header_bytes, &error)) {
        set_reason(reason, "the header cannot be read: %s", error != 0 ? error_text(error) : "the file ends inside it");
        return nullptr;
    }
    // Stored before the checks, so tga_width and tga_height also describe an image that is refused
    // below; a file that fails earlier leaves the previous values.
    g_header = tga_parse_header(header_bytes);
    console_print("tga %d %d %d\n", g_header.width, g_header.height, g_header.pixel_depth);

    TgaLayout layout;
    const TgaHeaderFault fault = tga_check_header(g_header, file_size, &layout);
    if (fault != TgaHeaderFault::kNone) {
        tga_word_fault(fault, g_header, layout, file_size, reason);
        std::string other_format;
        // A short-file fault keeps its own words; for other faults the header bytes already read
        // are searched for another format's signature.
        if (!tga_fault_is_short_file(fault) && signature_refusal_reason(input, header_bytes, sizeof header_bytes, &other_format)) {
            *reason = other_format;
        }
        return nullptr;
    }
    layout.color_map.entries = g_color_map;
    const std::uint64_t map_bytes = tga_color_map_bytes(g_header);

    if (!input_skip(input, g_header.id_length, &error)) {
        set_reason(reason, "the image ID field cannot be read");
        return nullptr;
    }
    // A map may accompany pixels that hold no indices; it is then skipped, since the pixel data
    // lies behind it.
    const bool map_used = layout.form == TgaPixelForm::kIndex8 || layout.form == TgaPixelForm::kIndex16;
    if (map_used) {
        // At most 65535 entries of 4 bytes: the whole map fits in one peek.
        std::size_t held = 0;
        const std::uint8_t* stored = input_peek(input, static_cast<std::size_t>(map_bytes), &held, &error);
        if (held < map_bytes) {
            set_reason(reason, "the colour map cannot be read");
            return nullptr;
        }
        const int entry_bytes = tga_bytes_for_bits(g_header.color_map_entry_size);
        const TgaPixelForm entry_form = tga_map_entry_form(g_header.color_map_entry_size);
        for (std::uint32_t entry = 0; entry < g_header.color_map_length; ++entry) {
            // Entries widen as they are copied: with 3-byte entries, entry 2 is read from byte 6
            // and written at byte 8.
            tga_convert_direct(stored + entry * static_cast<std::uint32_t>(entry_bytes), entry_form, 1, g_color_map + entry * kBytesPerPixel);
        }
        // Peeking did not move the input on; this brings it to the pixel data.
        input_consume(input, static_cast<std::size_t>(map_bytes));
    } else if (!input_skip(input, map_bytes, &error)) {
        set_reason(reason, "the colour map cannot be read");
        return nullptr;
    }

    const std::uint64_t pixel_count = static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.height);
    PixelBuffer pixels = pixel_buffer_allocate(pixel_count);
    // The reason is still empty here, which is how a caller recognises that memory ran out.
    if (pixels == nullptr) return nullptr;
    if (!read_pixels(input, layout, pixels, reason)) {
        pixel_buffer_release(pixels, pixel_count);
        return nullptr;
    }
    return pixels;
}

PixelBuffer tga_load(const char* path, PlatformFileIdentity* opened) {
    // Cleared here too, because a failed open never reaches the clearing in tga_load_input.
    g_reason.clear();
    InputFile input;
    InputRefusal refusal = InputRefusal::kCannotOpen;
    int error = 0;
    if (!input_open(path, &input, &refusal, &error)) {
        // The system's words follow the path, as they do after the output's.
        if (refusal == InputRefusal::kCannotOpen) {
            set_reason(&g_reason, "%s: %s", path, error_text(error));
        } else if (refusal == InputRefusal::kDirectory) {
            set_reason(&g_reason, "it is a directory, not a TGA file");
        } else if (refusal == InputRefusal::kNotRegular) {
            set_reason(&g_reason, "it is not a regular file, so its size cannot be checked before reading");
        }
        return nullptr;
    }
    // Filled in before decoding, so the caller has the identity even when the load then fails.
    if (opened != nullptr) *opened = input.identity;
    PixelBuffer pixels = tga_load_input(&input);
    input_close(&input);
    return pixels;
}

int tga_width() {
    return g_header.width;
}

int tga_height() {
    return g_header.height;
}

// The pointer leads into g_reason and holds only until the next load changes that text.
const char* tga_error() {
    return g_reason.c_str();
}
