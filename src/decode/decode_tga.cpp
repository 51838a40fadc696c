// A TGA read by the converter's own pixel decoding, from memory and without
// the loader's console line: the same header checks, the same words.
#include <memory>
#include <new>

#include "decode/decode_support.h"
#include "formats/tga_format.h"
#include "io/failure_reason.h"
#include "pixels/tga_fault_words.h"
#include "pixels/tga_pixels.h"

namespace {

// The low four descriptor bits count the attribute bits of a pixel: 8 in a
// 32-bit picture whose fourth byte is alpha. Others hold no transparency
// (many writers leave the byte 0), so the picture is taken as opaque.
constexpr std::uint8_t kTgaAttributeBits = 0x0F;
constexpr int kAlphaAttributeBits = 8;

bool alpha_is_kept(const TgaHeader& header, const TgaLayout& layout) {
    if ((header.descriptor & kTgaAttributeBits) != kAlphaAttributeBits) return false;
    switch (layout.form) {
        case TgaPixelForm::kBgra32: return true;
        case TgaPixelForm::kIndex8:
        case TgaPixelForm::kIndex16: return header.color_map_entry_size == 32;
        default: return false;
    }
}

bool decode_pixels(const std::uint8_t* data, std::size_t count, const TgaLayout& layout, SrgbPicture* out, std::string* err) {
    TgaDecoder decoder;
    tga_decoder_start(layout, out->samples8.get(), &decoder);
    std::size_t at = 0;
    while (!tga_decoder_finished(decoder)) {
        std::size_t used = 0;
        if (!tga_decode(&decoder, data + at, count - at, &used, err)) return false;
        at += used;
        if (used == 0) break;
    }
    if (tga_decoder_finished(decoder)) return true;
    set_reason(err, "%s: the file ends inside %s", kCutShort, tga_decoder_stopped_inside(decoder));
    return false;
}

}  // namespace

bool decode_tga(const std::uint8_t* bytes, std::size_t size, SrgbPicture* out, std::string* err, bool* header_read) {
    *header_read = false;
    if (size < static_cast<std::size_t>(kTgaHeaderBytes)) {
        set_reason(err, "the file is %llu bytes long, shorter than the %d-byte TGA header", static_cast<unsigned long long>(size), kTgaHeaderBytes);
        return false;
    }
    std::uint8_t header_bytes[kTgaHeaderBytes];
    for (int i = 0; i < kTgaHeaderBytes; ++i) header_bytes[i] = bytes[i];
    const TgaHeader header = tga_parse_header(header_bytes);
    TgaLayout layout;
    const TgaHeaderFault fault = tga_check_header(header, size, &layout);
    // Past the header's own checks, the file is a TGA whose data fall short.
    *header_read = fault == TgaHeaderFault::kNone || tga_fault_is_short_file(fault);
    if (fault != TgaHeaderFault::kNone) {
        tga_word_fault(fault, header, layout, size, err);
        return false;
    }
    if (!decoded_size_allowed(static_cast<std::uint64_t>(layout.width), static_cast<std::uint64_t>(layout.height), err)) return false;
    const std::size_t map_at = kTgaHeaderBytes + std::size_t{header.id_length};
    const std::size_t pixels_at = map_at + static_cast<std::size_t>(tga_color_map_bytes(header));
    // At most 65535 entries (a 16-bit length), 4 bytes each.
    std::unique_ptr<std::uint8_t[]> color_map(new (std::nothrow) std::uint8_t[std::size_t{header.color_map_length} * kBytesPerPixel + 1]);
    if (color_map == nullptr) {
        set_reason(err, "memory for the colour map cannot be had");
        return false;
    }
    const int entry_bytes = tga_bytes_for_bits(header.color_map_entry_size);
    for (std::uint32_t entry = 0; header.color_map_type == 1 && entry < header.color_map_length; ++entry) {
        tga_convert_direct(bytes + map_at + entry * static_cast<std::uint32_t>(entry_bytes), tga_map_entry_form(header.color_map_entry_size), 1,
                           color_map.get() + entry * kBytesPerPixel);
    }
    layout.color_map.entries = color_map.get();
    if (!srgb_picture_allocate(layout.width, layout.height, 8, out, err)) return false;
    if (!decode_pixels(bytes + pixels_at, size - pixels_at, layout, out, err)) return false;
    const std::uint64_t pixels = static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.height);
    swap_red_blue(out->samples8.get(), pixels);
    if (!alpha_is_kept(header, layout)) {
        for (std::uint64_t i = 0; i < pixels; ++i) out->samples8[i * 4 + 3] = 255;
    }
    return true;
}
