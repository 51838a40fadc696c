/*
 * Checks a TGA header, turns it into the layout that the decoder works from, and checks that the
 * file is long enough for what the header promises. tga_describe_layout comes first, since
 * tga_check_regions needs the layout it fills. The layout only points at the caller's colour map
 * buffer; tga_convert_color_map has to fill that buffer before indexed pixels are looked up.
 */
#include "pixels/tga_layout.h"

#include "io/failure_reason.h"

namespace {

// Rounds up to whole bytes: 15 bits take (15 + 7) / 8 = 2 bytes, 24 bits take 3.
int bytes_for_bits(int bits) {
    return (bits + 7) / 8;
}

// The default stands for 15 and 16 bits, which share one form; tga_describe_layout refuses any
// other size for a colour-mapped image.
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
    // The packets are rounded up before they are multiplied by their size, a head byte and one
    // pixel: 300 pixels of 3 bytes need 427 / 128 = 3 packets, so 12 bytes, against 900 when
    // stored.
    return (pixels + kMaxPacketPixels - 1) / kMaxPacketPixels * (1 + pixel_bytes);
}

}  // namespace

// The layout is filled in before the image type and depth are checked, so after a false return it
// may be partly set and must not be used.
bool tga_describe_layout(const TgaHeader& header, std::uint8_t* color_map, TgaLayout* layout, std::string* reason) {
    const int depth = header.pixel_depth;
    // Must be refused here, as later code casts both to unsigned types, where a negative size
    // would become enormous. Zero passes: an empty picture is valid.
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
    layout->color_map = TgaColorMap{color_map, header.color_map_first, header.color_map_length};

    // With the run-length bit masked off, types 9, 10 and 11 take the same cases as 1, 2 and 3;
    // the layout already remembers the bit.
    switch (header.image_type & ~kTgaTypeRunLengthBit) {
        case kTgaTypeColorMapped:
            // Only a colour-mapped image needs a map. The other types may carry one too: its bytes
            // are counted by tga_check_regions, but their pixels are converted without it.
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
    // Compares the whole type, not the masked one: type 8 masks to 0 as well, but is reported as
    // unknown.
    if (header.image_type == kTgaTypeNoImage) {
        set_reason(reason, "image type 0: the file holds no image data");
    } else {
        set_reason(reason, "unknown image type %d (known are 1, 2, 3 and their run-length forms 9, 10, 11)", header.image_type);
    }
    return false;
}

std::uint64_t tga_color_map_bytes(const TgaHeader& header) {
    // Without a map the length and entry size in the header count for nothing, even when they are
    // not zero.
    if (header.color_map_type != 1) return 0;
    return std::uint64_t{header.color_map_length} * static_cast<std::uint64_t>(bytes_for_bits(header.color_map_entry_size));
}

// file_size must be at least kTgaHeaderBytes, or the first subtraction wraps round. After that
// each region is compared before it is subtracted, so *remaining cannot drop below zero.
bool tga_check_regions(const TgaHeader& header, const TgaLayout& layout, std::uint64_t file_size, std::uint64_t* remaining, std::string* reason) {
    *remaining = file_size - kTgaHeaderBytes;
    if (*remaining < header.id_length) {
        set_reason(reason, "the file ends inside the image ID field");
        return false;
    }
    *remaining -= header.id_length;
    const std::uint64_t map_bytes = tga_color_map_bytes(header);
    if (*remaining < map_bytes) {
        set_reason(reason, "the file ends inside the colour map (%llu bytes promised, %llu present)", static_cast<unsigned long long>(map_bytes),
                   static_cast<unsigned long long>(*remaining));
        return false;
    }
    *remaining -= map_bytes;
    // For run-length data this is only a lower bound: a file that passes can still run out of
    // packets while it is being decoded.
    const std::uint64_t least_bytes = least_pixel_bytes(layout);
    if (*remaining < least_bytes) {
        set_reason(reason, "the file ends inside the pixel data (%llu bytes needed at least, %llu present)",
                   static_cast<unsigned long long>(least_bytes), static_cast<unsigned long long>(*remaining));
        return false;
    }
    return true;
}

void tga_convert_color_map(const TgaHeader& header, const std::uint8_t* stored, std::uint8_t* color_map) {
    const int entry_bytes = bytes_for_bits(header.color_map_entry_size);
    const TgaPixelForm entry_form = map_entry_form(header.color_map_entry_size);
    for (std::uint32_t entry = 0; entry < header.color_map_length; ++entry) {
        // Entries are packed in the file but 4 bytes apart in color_map: entry 10 of a 24-bit map
        // is read from byte 30 and written at byte 40. Slot 0 belongs to index color_map_first,
        // which convert_indexed allows for.
        tga_convert_direct(stored + entry * static_cast<std::uint32_t>(entry_bytes), entry_form, 1, color_map + entry * kBytesPerPixel);
    }
}
