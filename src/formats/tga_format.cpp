/*
 * Converts between the 18 header bytes and a TgaHeader, and judges from the header and the file's
 * size alone whether a picture can be read. tga_check_header refuses bad general fields, fills the
 * TgaLayout, lets pixel_form choose the form (through index_form for colour-mapped pictures) and
 * last has check_regions measure the file. That order matters, because the size sums rely on
 * dimensions and depths that the earlier steps have accepted. For run-length data the size test is
 * only a lower bound, so a decoder can still meet the file's end among the packets.
 */
#include "formats/tga_format.h"

#include "formats/little_endian.h"

TgaHeader tga_parse_header(const std::uint8_t (&bytes)[kTgaHeaderBytes]) {
    TgaHeader header;
    header.id_length = bytes[kTgaIdLengthAt];
    header.color_map_type = bytes[kTgaColorMapTypeAt];
    header.image_type = bytes[kTgaImageTypeAt];
    header.color_map_first = read_le16(bytes + kTgaColorMapFirstAt);
    header.color_map_length = read_le16(bytes + kTgaColorMapLengthAt);
    header.color_map_entry_size = bytes[kTgaColorMapEntrySizeAt];
    header.x_origin = read_le16(bytes + kTgaXOriginAt);
    header.y_origin = read_le16(bytes + kTgaYOriginAt);
    // Size fields of 0x8000 and above turn negative here (FF FF becomes -1), which
    // tga_check_header then refuses as kNegativeSize.
    header.width = static_cast<std::int16_t>(read_le16(bytes + kTgaWidthAt));
    header.height = static_cast<std::int16_t>(read_le16(bytes + kTgaHeightAt));
    header.pixel_depth = static_cast<std::int8_t>(bytes[kTgaPixelDepthAt]);
    header.descriptor = bytes[kTgaDescriptorAt];
    return header;
}

void tga_write_header(const TgaHeader& header, std::uint8_t (&bytes)[kTgaHeaderBytes]) {
    bytes[kTgaIdLengthAt] = header.id_length;
    bytes[kTgaColorMapTypeAt] = header.color_map_type;
    bytes[kTgaImageTypeAt] = header.image_type;
    write_le16(bytes + kTgaColorMapFirstAt, header.color_map_first);
    write_le16(bytes + kTgaColorMapLengthAt, header.color_map_length);
    bytes[kTgaColorMapEntrySizeAt] = header.color_map_entry_size;
    write_le16(bytes + kTgaXOriginAt, header.x_origin);
    write_le16(bytes + kTgaYOriginAt, header.y_origin);
    // The cast keeps the bit pattern, so a negative value also comes back unchanged from
    // tga_parse_header.
    write_le16(bytes + kTgaWidthAt, static_cast<std::uint16_t>(header.width));
    write_le16(bytes + kTgaHeightAt, static_cast<std::uint16_t>(header.height));
    bytes[kTgaPixelDepthAt] = static_cast<std::uint8_t>(header.pixel_depth);
    bytes[kTgaDescriptorAt] = header.descriptor;
}

TgaHeader tga_true_color_header(int width, int height, int depth, bool top_row_first) {
    // Zeroed first, so the ID length, colour map fields and origin need no lines of their own. The
    // width and height are narrowed to 16 bits below, so the caller must keep them within
    // kTgaMaxDimension.
    TgaHeader header{};
    header.image_type = kTgaTypeTrueColor;
    header.width = static_cast<std::int16_t>(width);
    header.height = static_cast<std::int16_t>(height);
    header.pixel_depth = static_cast<std::int8_t>(depth);
    // A 32-bit pixel's fourth byte is its alpha: 8 attribute bits.
    header.descriptor = static_cast<std::uint8_t>((depth == 32 ? 8 : 0) | (top_row_first ? kTgaTopRowFirstBit : 0));
    return header;
}

bool tga_fault_is_short_file(TgaHeaderFault fault) {
    // A new fault for a file that ends early must be added here as well, or it will count as a
    // fault of the header.
    return fault == TgaHeaderFault::kEndsInImageId || fault == TgaHeaderFault::kEndsInColorMap || fault == TgaHeaderFault::kEndsInPixelData;
}

int tga_bytes_for_bits(int bits) {
    // Rounds up to whole bytes: 15 bits give 22 / 8 = 2, 24 bits give 31 / 8 = 3.
    return (bits + 7) / 8;
}

TgaPixelForm tga_map_entry_form(int entry_bits) {
    switch (entry_bits) {
        case 8: return TgaPixelForm::kGrey8;
        case 24: return TgaPixelForm::kBgr24;
        case 32: return TgaPixelForm::kBgra32;
        // Meant for 15 and 16 bits, but any other size lands here too, so the entry size must have
        // passed index_form first.
        default: return TgaPixelForm::kBgr555;
    }
}

std::uint64_t tga_color_map_bytes(const TgaHeader& header) {
    // Without a map the length field is ignored, even when it is not zero. A map in a true-colour
    // or grey file still counts, since its bytes lie before the pixels.
    if (header.color_map_type != 1) return 0;
    return std::uint64_t{header.color_map_length} * static_cast<std::uint64_t>(tga_bytes_for_bits(header.color_map_entry_size));
}

std::uint64_t tga_least_pixel_bytes(const TgaLayout& layout) {
    // Both factors are widened before they are multiplied, so the product cannot overflow an int.
    // Neither may be negative, for the cast would make it huge.
    const std::uint64_t pixels = static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.height);
    const std::uint64_t pixel_bytes = static_cast<std::uint64_t>(layout.bytes_per_pixel);
    if (!layout.run_length_encoded) return pixels * pixel_bytes;
    constexpr std::uint64_t kMaxPacketPixels = 128;
    // Packets are rounded up, each costing a header byte and at least one pixel: 300 pixels of 24
    // bits need (300 + 127) / 128 = 3 packets, 3 x (1 + 3) = 12 bytes, against 900 stored plainly.
    // A picture without pixels needs none.
    return (pixels + kMaxPacketPixels - 1) / kMaxPacketPixels * (1 + pixel_bytes);
}

namespace {

// The form of the pixels that a colour-mapped header describes.
TgaHeaderFault index_form(const TgaHeader& header, TgaPixelForm* form) {
    // An empty map is refused like a missing one, since no index could find a colour in it.
    if (header.color_map_type != 1 || header.color_map_length == 0) return TgaHeaderFault::kNoColorMap;
    if (header.pixel_depth != 8 && header.pixel_depth != 16) return TgaHeaderFault::kIndexDepth;
    // Entry sizes are checked only for colour-mapped pictures; a map that the pixels don't use may
    // have any size, and is merely skipped over.
    switch (header.color_map_entry_size) {
        case 8:
        case 15:
        case 16:
        case 24:
        case 32: break;
        default: return TgaHeaderFault::kColorMapEntrySize;
    }
    *form = header.pixel_depth == 8 ? TgaPixelForm::kIndex8 : TgaPixelForm::kIndex16;
    return TgaHeaderFault::kNone;
}

// The form of the pixels that the header's image type and depth describe.
TgaHeaderFault pixel_form(const TgaHeader& header, TgaPixelForm* form) {
    // With the run-length bit masked off, types 9, 10 and 11 take the same paths as 1, 2 and 3.
    // Other high bits stay, so they end in the default case.
    switch (header.image_type & ~kTgaTypeRunLengthBit) {
        case kTgaTypeColorMapped: return index_form(header, form);
        case kTgaTypeTrueColor:
            switch (header.pixel_depth) {
                case 15:
                case 16: *form = TgaPixelForm::kBgr555; return TgaHeaderFault::kNone;
                case 24: *form = TgaPixelForm::kBgr24; return TgaHeaderFault::kNone;
                case 32: *form = TgaPixelForm::kBgra32; return TgaHeaderFault::kNone;
                default: return TgaHeaderFault::kTrueColorDepth;
            }
        case kTgaTypeGrey:
            switch (header.pixel_depth) {
                case 8: *form = TgaPixelForm::kGrey8; return TgaHeaderFault::kNone;
                case 16: *form = TgaPixelForm::kGrey16; return TgaHeaderFault::kNone;
                default: return TgaHeaderFault::kGreyDepth;
            }
        // Compares the whole type, not the masked one: 8 also masks to 0, but is reported as
        // kImageType.
        default: return header.image_type == kTgaTypeNoImage ? TgaHeaderFault::kNoImage : TgaHeaderFault::kImageType;
    }
}

// Every region's size against what the file holds, in file order.
TgaHeaderFault check_regions(const TgaHeader& header, const TgaLayout& layout, std::uint64_t file_size) {
    // file_size must be at least 18, or this unsigned subtraction wraps round. Each later
    // subtraction follows a test that the region fits.
    std::uint64_t remaining = file_size - kTgaHeaderBytes;
    if (remaining < header.id_length) return TgaHeaderFault::kEndsInImageId;
    remaining -= header.id_length;
    const std::uint64_t map_bytes = tga_color_map_bytes(header);
    if (remaining < map_bytes) return TgaHeaderFault::kEndsInColorMap;
    remaining -= map_bytes;
    // Surplus bytes pass, as a TGA 2.0 footer may follow. A 2 x 2 picture of 24 bits without ID or
    // map needs 12 bytes here, so a file of 30 passes and one of 29 does not.
    if (remaining < tga_least_pixel_bytes(layout)) return TgaHeaderFault::kEndsInPixelData;
    return TgaHeaderFault::kNone;
}

}  // namespace

TgaHeaderFault tga_check_header(const TgaHeader& header, std::uint64_t file_size, TgaLayout* layout) {
    // Only negative sizes are refused; a width or height of zero goes on through the checks.
    if (header.width < 0 || header.height < 0) return TgaHeaderFault::kNegativeSize;
    if (header.color_map_type > 1) return TgaHeaderFault::kColorMapType;
    if ((header.descriptor & kTgaInterleaveBits) != 0) return TgaHeaderFault::kInterleaved;
    layout->width = header.width;
    layout->height = header.height;
    layout->run_length_encoded = (header.image_type & kTgaTypeRunLengthBit) != 0;
    layout->top_row_first = (header.descriptor & kTgaTopRowFirstBit) != 0;
    layout->right_to_left = (header.descriptor & kTgaRightToLeftBit) != 0;
    // Worked out before the depth is known to be valid, so it holds a usable size only once
    // pixel_form has returned kNone. After a fault from there, the layout's form is not set
    // either.
    layout->bytes_per_pixel = tga_bytes_for_bits(header.pixel_depth);
    layout->color_map = TgaColorMap{nullptr, header.color_map_first, header.color_map_length};
    const TgaHeaderFault fault = pixel_form(header, &layout->form);
    if (fault != TgaHeaderFault::kNone) return fault;
    return check_regions(header, *layout, file_size);
}

bool tga_header_accepted(const std::uint8_t (&bytes)[kTgaHeaderBytes], std::uint64_t file_size) {
    TgaLayout layout;
    // The size test must stand first: it keeps check_regions from subtracting 18 from a smaller
    // number.
    return file_size >= kTgaHeaderBytes && tga_check_header(tga_parse_header(bytes), file_size, &layout) == TgaHeaderFault::kNone;
}
