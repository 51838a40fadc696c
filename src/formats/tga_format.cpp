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
    write_le16(bytes + kTgaWidthAt, static_cast<std::uint16_t>(header.width));
    write_le16(bytes + kTgaHeightAt, static_cast<std::uint16_t>(header.height));
    bytes[kTgaPixelDepthAt] = static_cast<std::uint8_t>(header.pixel_depth);
    bytes[kTgaDescriptorAt] = header.descriptor;
}

TgaHeader tga_true_color_header(int width, int height, int depth, bool top_row_first) {
    TgaHeader header{};
    header.image_type = kTgaTypeTrueColor;
    header.width = static_cast<std::int16_t>(width);
    header.height = static_cast<std::int16_t>(height);
    header.pixel_depth = static_cast<std::int8_t>(depth);
    // A 32-bit pixel's fourth byte is its alpha: 8 attribute bits.
    header.descriptor = static_cast<std::uint8_t>((depth == 32 ? 8 : 0) | (top_row_first ? kTgaTopRowFirstBit : 0));
    return header;
}
