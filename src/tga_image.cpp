#include "tga_image.h"

#include <string>

#include "io/console.h"
#include "io/failure_reason.h"
#include "io/picture_signature.h"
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

int bytes_for_bits(int bits) {
    return (bits + 7) / 8;
}

// Fills layout from the header, or sets the reason and returns false when
// the header describes no image this program can decode.
bool describe_layout(const TgaHeader& header, TgaLayout* layout, std::string* reason) {
    const int depth = header.pixel_depth;
    if (header.width < 0 || header.height < 0) {
        set_reason(reason, "the image's width or height is negative (%d x %d)", header.width, header.height);
        return false;
    }
    if (header.color_map_type > 1) {
        set_reason(reason, "unknown colour map type %d (only 0, no map, and 1, a map, exist)", header.color_map_type);
        return false;
    }
    if ((header.descriptor & kTgaInterleaveBits) != 0) {
        set_reason(reason, "interleaved rows (descriptor bits 6-7) are not supported");
        return false;
    }
    layout->width = header.width;
    layout->height = header.height;
    layout->run_length_encoded = (header.image_type & kTgaTypeRunLengthBit) != 0;
    layout->top_row_first = (header.descriptor & kTgaTopRowFirstBit) != 0;
    layout->right_to_left = (header.descriptor & kTgaRightToLeftBit) != 0;
    layout->bytes_per_pixel = bytes_for_bits(depth);
    layout->color_map = TgaColorMap{g_color_map, header.color_map_first, header.color_map_length};

    switch (header.image_type & ~kTgaTypeRunLengthBit) {
        case kTgaTypeColorMapped:
            if (header.color_map_type != 1 || header.color_map_length == 0) {
                set_reason(reason, "the image is colour-mapped but has no colour map");
                return false;
            }
            if (depth != 8 && depth != 16) {
                set_reason(reason, "a colour-mapped image has 8- or 16-bit indices, not %d-bit", depth);
                return false;
            }
            switch (header.color_map_entry_size) {
                case 8:
                case 15:
                case 16:
                case 24:
                case 32: break;
                default:
                    set_reason(reason, "colour map entries of %d bits are not supported (8, 15, 16, 24 and 32 are)", header.color_map_entry_size);
                    return false;
            }
            layout->form = depth == 8 ? TgaPixelForm::kIndex8 : TgaPixelForm::kIndex16;
            return true;
        case kTgaTypeTrueColor:
            switch (depth) {
                case 15:
                case 16: layout->form = TgaPixelForm::kBgr555; return true;
                case 24: layout->form = TgaPixelForm::kBgr24; return true;
                case 32: layout->form = TgaPixelForm::kBgra32; return true;
                default: set_reason(reason, "a true-colour image has 15, 16, 24 or 32 bits per pixel, not %d", depth); return false;
            }
        case kTgaTypeGrey:
            switch (depth) {
                case 8: layout->form = TgaPixelForm::kGrey8; return true;
                case 16: layout->form = TgaPixelForm::kGrey16; return true;
                default: set_reason(reason, "a greyscale image has 8 or 16 bits per pixel, not %d", depth); return false;
            }
        default: break;
    }
    if (header.image_type == kTgaTypeNoImage) {
        set_reason(reason, "image type 0: the file holds no image data");
    } else {
        set_reason(reason, "unknown image type %d (known are 1, 2, 3 and their run-length forms 9, 10, 11)", header.image_type);
    }
    return false;
}

TgaPixelForm map_entry_form(int entry_bits) {
    switch (entry_bits) {
        case 8: return TgaPixelForm::kGrey8;
        case 24: return TgaPixelForm::kBgr24;
        case 32: return TgaPixelForm::kBgra32;
        default: return TgaPixelForm::kBgr555;
    }
}

// The fewest bytes of pixel data that can describe the picture: all of it
// stored, or for run-length data one run packet per 128 pixels.
std::uint64_t least_pixel_bytes(const TgaLayout& layout) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.height);
    const std::uint64_t pixel_bytes = static_cast<std::uint64_t>(layout.bytes_per_pixel);
    if (!layout.run_length_encoded) return pixels * pixel_bytes;
    constexpr std::uint64_t kMaxPacketPixels = 128;
    return (pixels + kMaxPacketPixels - 1) / kMaxPacketPixels * (1 + pixel_bytes);
}

// The colour map's size in the file; none without a map.
std::uint64_t color_map_bytes(const TgaHeader& header) {
    if (header.color_map_type != 1) return 0;
    return std::uint64_t{header.color_map_length} * static_cast<std::uint64_t>(bytes_for_bits(header.color_map_entry_size));
}

// Checks every region's size against what the file holds, before anything
// is read or allocated for it; *remaining is then what is left for the
// pixel data.
bool check_regions(const TgaHeader& header, const TgaLayout& layout, std::uint64_t file_size, std::uint64_t* remaining, std::string* reason) {
    *remaining = file_size - kTgaHeaderBytes;
    if (*remaining < header.id_length) {
        set_reason(reason, "the file ends inside the image ID field");
        return false;
    }
    *remaining -= header.id_length;
    const std::uint64_t map_bytes = color_map_bytes(header);
    if (*remaining < map_bytes) {
        set_reason(reason, "the file ends inside the colour map (%llu bytes promised, %llu present)", static_cast<unsigned long long>(map_bytes),
                   static_cast<unsigned long long>(*remaining));
        return false;
    }
    *remaining -= map_bytes;
    const std::uint64_t least_bytes = least_pixel_bytes(layout);
    if (*remaining < least_bytes) {
        set_reason(reason, "the file ends inside the pixel data (%llu bytes needed at least, %llu present)",
                   static_cast<unsigned long long>(least_bytes), static_cast<unsigned long long>(*remaining));
        return false;
    }
    return true;
}

// Fills the picture from the pixel data, which the decoder takes in
// handfuls; rows stored as the buffer holds them are read straight into
// their place.
bool read_pixels(InputFile* input, const TgaLayout& layout, PixelBuffer pixels, std::string* reason) {
    TgaDecoder decoder;
    tga_decoder_start(layout, pixels, &decoder);
    const std::size_t unit = tga_decoder_unit_bytes(layout);
    int error = 0;
    while (!tga_decoder_finished(decoder)) {
        std::size_t row_bytes = 0;
        if (std::uint8_t* row = tga_decoder_row_place(decoder, &row_bytes)) {
            if (!input_read(input, row, row_bytes, &error)) break;
            tga_decoder_row_placed(&decoder);
            continue;
        }
        std::size_t count = 0;
        const std::uint8_t* bytes = input_peek(input, unit, &count, &error);
        std::size_t used = 0;
        if (!tga_decode(&decoder, bytes, count, &used, reason)) return false;
        input_consume(input, used);
        if (used == 0 && !tga_decoder_finished(decoder)) break;
    }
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
        if (signature_refusal_reason(input, nullptr, 0, &other_format)) *reason = other_format;
        return nullptr;
    }
    std::uint8_t header_bytes[kTgaHeaderBytes];
    int error = 0;
    if (!input_read(input, header_bytes, sizeof header_bytes, &error)) {
        set_reason(reason, "the header cannot be read: %s", error != 0 ? error_text(error) : "the file ends inside it");
        return nullptr;
    }
    g_header = tga_parse_header(header_bytes);
    console_print("tga %d %d %d\n", g_header.width, g_header.height, g_header.pixel_depth);

    TgaLayout layout;
    if (!describe_layout(g_header, &layout, reason)) {
        std::string other_format;
        if (signature_refusal_reason(input, header_bytes, sizeof header_bytes, &other_format)) *reason = other_format;
        return nullptr;
    }

    std::uint64_t remaining = 0;
    if (!check_regions(g_header, layout, file_size, &remaining, reason)) return nullptr;
    const std::uint64_t map_bytes = color_map_bytes(g_header);

    if (!input_skip(input, g_header.id_length, &error)) {
        set_reason(reason, "the image ID field cannot be read");
        return nullptr;
    }
    const bool map_used = layout.form == TgaPixelForm::kIndex8 || layout.form == TgaPixelForm::kIndex16;
    if (map_used) {
        // At most 65535 entries of 4 bytes: the whole map fits in one peek.
        std::size_t held = 0;
        const std::uint8_t* stored = input_peek(input, static_cast<std::size_t>(map_bytes), &held, &error);
        if (held < map_bytes) {
            set_reason(reason, "the colour map cannot be read");
            return nullptr;
        }
        const int entry_bytes = bytes_for_bits(g_header.color_map_entry_size);
        const TgaPixelForm entry_form = map_entry_form(g_header.color_map_entry_size);
        for (std::uint32_t entry = 0; entry < g_header.color_map_length; ++entry) {
            tga_convert_direct(stored + entry * static_cast<std::uint32_t>(entry_bytes), entry_form, 1, g_color_map + entry * kBytesPerPixel);
        }
        input_consume(input, static_cast<std::size_t>(map_bytes));
    } else if (!input_skip(input, map_bytes, &error)) {
        set_reason(reason, "the colour map cannot be read");
        return nullptr;
    }

    const std::uint64_t pixel_count = static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.height);
    PixelBuffer pixels = pixel_buffer_allocate(pixel_count);
    if (pixels == nullptr) return nullptr;
    if (!read_pixels(input, layout, pixels, reason)) {
        pixel_buffer_release(pixels, pixel_count);
        return nullptr;
    }
    return pixels;
}

bool tga_header_accepted(const std::uint8_t (&bytes)[kTgaHeaderBytes], std::uint64_t file_size) {
    const TgaHeader header = tga_parse_header(bytes);
    TgaLayout layout;
    std::uint64_t remaining = 0;
    std::string reason;
    return file_size >= kTgaHeaderBytes && describe_layout(header, &layout, &reason) && check_regions(header, layout, file_size, &remaining, &reason);
}

PixelBuffer tga_load(const char* path, PlatformFileIdentity* opened) {
    g_reason.clear();
    InputFile input;
    InputRefusal refusal = InputRefusal::kCannotOpen;
    int error = 0;
    if (!input_open(path, &input, &refusal, &error)) {
        // A file that is missing or may not be read has nothing to add.
        if (refusal == InputRefusal::kDirectory) {
            set_reason(&g_reason, "it is a directory, not a TGA file");
        } else if (refusal == InputRefusal::kNotRegular) {
            set_reason(&g_reason, "it is not a regular file, so its size cannot be checked before reading");
        }
        return nullptr;
    }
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

const char* tga_error() {
    return g_reason.c_str();
}
