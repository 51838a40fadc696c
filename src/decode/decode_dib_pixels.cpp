// A DIB's pixels: stored rows of palette indices, of 16, 24 or 32 bits, or
// run-length encoded indices, into RGBA rows top first.
#include <cstring>

#include "decode/decode_support.h"
#include "decode/dib.h"
#include "formats/little_endian.h"

namespace {

// One colour mask: where its bits are and how many.
struct Channel {
    int shift;
    int width;
};

Channel channel_of(std::uint32_t mask) {
    Channel channel{0, 0};
    if (mask == 0) return channel;
    while ((mask & 1) == 0) {
        mask >>= 1;
        ++channel.shift;
    }
    while ((mask & 1) != 0 && channel.width < 16) {
        mask >>= 1;
        ++channel.width;
    }
    return channel;
}

// The channel's value widened to 8 bits; absent, the fallback.
std::uint8_t take(std::uint32_t pixel, const Channel& channel, std::uint8_t fallback) {
    if (channel.width == 0) return fallback;
    const std::uint32_t most = (1u << channel.width) - 1;
    const std::uint32_t value = (pixel >> channel.shift) & most;
    return static_cast<std::uint8_t>((value * 255 + most / 2) / most);
}

std::uint64_t row_bytes_of(const Dib& dib) {
    return (static_cast<std::uint64_t>(dib.width) * static_cast<std::uint64_t>(dib.bits) + 31) / 32 * 4;
}

std::uint8_t* out_row(const Dib& dib, SrgbPicture* out, std::int64_t stored_row) {
    const std::int64_t y = dib.top_down ? stored_row : dib.height - 1 - stored_row;
    return out->samples8.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out->width) * 4;
}

void unpack_row(const Dib& dib, const Channel (&channels)[4], const std::uint8_t* in, std::uint8_t* to) {
    for (std::int64_t x = 0; x < dib.width; ++x, to += 4) {
        if (dib.bits <= 8) {
            const int per_byte = 8 / dib.bits;
            const int shift = 8 - dib.bits * (1 + static_cast<int>(x % per_byte));
            const int index = (in[x / per_byte] >> shift) & ((1 << dib.bits) - 1);
            std::memcpy(to, dib.palette[index], 4);
        } else if (dib.bits == 24) {
            const std::uint8_t* pixel = in + x * 3;
            to[0] = pixel[2];
            to[1] = pixel[1];
            to[2] = pixel[0];
            to[3] = 255;
        } else {
            const std::uint32_t pixel = dib.bits == 16 ? read_le16(in + x * 2) : read_le32(in + x * 4);
            for (int c = 0; c < 4; ++c) to[c] = take(pixel, channels[c], c == 3 ? 255 : 0);
        }
    }
}

bool decode_stored(const std::uint8_t* bytes, std::size_t size, const Dib& dib, bool in_icon, SrgbPicture* out, std::string* err) {
    const std::uint64_t row_bytes = row_bytes_of(dib);
    if ((size - dib.pixels_at) / row_bytes < static_cast<std::uint64_t>(dib.height)) {
        *err = kCutShort;
        return false;
    }
    // Without masks of its own: 5-5-5 at 16 bits, 8-8-8 at 32, where the
    // fourth byte is alpha only in an icon.
    std::uint32_t masks[4] = {dib.masks[0], dib.masks[1], dib.masks[2], dib.masks[3]};
    if (dib.compression == kDibRgb && dib.bits == 16) {
        const std::uint32_t defaults[4] = {0x7C00, 0x03E0, 0x001F, 0};
        std::memcpy(masks, defaults, sizeof masks);
    } else if (dib.compression == kDibRgb && dib.bits == 32) {
        const std::uint32_t defaults[4] = {0xFF0000, 0x00FF00, 0x0000FF, in_icon ? 0xFF000000u : dib.masks[3]};
        std::memcpy(masks, defaults, sizeof masks);
    }
    const Channel channels[4] = {channel_of(masks[0]), channel_of(masks[1]), channel_of(masks[2]), channel_of(masks[3])};
    for (std::int64_t row = 0; row < dib.height; ++row) {
        unpack_row(dib, channels, bytes + dib.pixels_at + static_cast<std::uint64_t>(row) * row_bytes, out_row(dib, out, row));
    }
    return true;
}

// Run-length data: pairs of a count and an index (4-bit data: two indices
// taking turns), or an escape: 0 end of row, 1 end of picture, 2 a move
// right and down, else that many literal indices padded to 16 bits. What
// it never sets stays transparent.
bool decode_runs(const std::uint8_t* bytes, std::size_t size, const Dib& dib, SrgbPicture* out, std::string* err) {
    std::memset(out->samples8.get(), 0, static_cast<std::size_t>(out->width) * static_cast<std::size_t>(out->height) * 4);
    const bool nibbles = dib.compression == kDibRle4;
    std::uint64_t at = dib.pixels_at;
    std::int64_t x = 0;
    std::int64_t row = 0;
    auto put = [&](int index) {
        if (x < dib.width && row < dib.height) std::memcpy(out_row(dib, out, row) + x * 4, dib.palette[index], 4);
        ++x;
    };
    while (row < dib.height) {
        if (size - at < 2) {
            *err = kCutShort;
            return false;
        }
        const int count = bytes[at];
        const int value = bytes[at + 1];
        at += 2;
        if (count > 0) {
            for (int i = 0; i < count; ++i) put(nibbles ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
        } else if (value == 0) {
            x = 0;
            ++row;
        } else if (value == 1) {
            return true;
        } else if (value == 2) {
            if (size - at < 2) {
                *err = kCutShort;
                return false;
            }
            x += bytes[at];
            row += bytes[at + 1];
            at += 2;
        } else {
            const std::uint64_t data_bytes = nibbles ? (value + 1) / 2 : value;
            const std::uint64_t padded = (data_bytes + 1) / 2 * 2;
            if (size - at < padded) {
                *err = kCutShort;
                return false;
            }
            for (int i = 0; i < value; ++i) put(nibbles ? (i % 2 == 0 ? bytes[at + i / 2] >> 4 : bytes[at + i / 2] & 0x0F) : bytes[at + i]);
            at += padded;
        }
    }
    return true;
}

// An icon's AND mask, one bit a pixel (set: transparent), rows as the
// picture's; used when the picture carries no alpha of its own. An icon
// without the mask's bytes is taken as opaque.
void apply_mask(const std::uint8_t* bytes, std::size_t size, const Dib& dib, SrgbPicture* out) {
    const std::uint64_t mask_at = dib.pixels_at + row_bytes_of(dib) * static_cast<std::uint64_t>(dib.height);
    const std::uint64_t mask_row_bytes = (static_cast<std::uint64_t>(dib.width) + 31) / 32 * 4;
    if (mask_at > size || (size - mask_at) / mask_row_bytes < static_cast<std::uint64_t>(dib.height)) return;
    for (std::int64_t row = 0; row < dib.height; ++row) {
        const std::uint8_t* bits = bytes + mask_at + static_cast<std::uint64_t>(row) * mask_row_bytes;
        std::uint8_t* to = out_row(dib, out, row);
        for (std::int64_t x = 0; x < dib.width; ++x) {
            if ((bits[x / 8] >> (7 - x % 8)) & 1) to[x * 4 + 3] = 0;
        }
    }
}

// A picture whose alpha is 0 everywhere was written by a program that left
// the byte unused: it is opaque. True when it was so.
bool opaque_when_no_alpha(SrgbPicture* out) {
    const std::uint64_t count = static_cast<std::uint64_t>(out->width) * static_cast<std::uint64_t>(out->height);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (out->samples8[i * 4 + 3] != 0) return false;
    }
    for (std::uint64_t i = 0; i < count; ++i) out->samples8[i * 4 + 3] = 255;
    return true;
}

}  // namespace

bool decode_dib_pixels(const std::uint8_t* bytes, std::size_t size, const Dib& dib, bool in_icon, SrgbPicture* out, std::string* err) {
    const bool runs = dib.compression == kDibRle8 || dib.compression == kDibRle4;
    if (!(runs ? decode_runs(bytes, size, dib, out, err) : decode_stored(bytes, size, dib, in_icon, out, err))) return false;
    if (runs) return true;
    const bool alpha_absent = opaque_when_no_alpha(out) || dib.bits != 32;
    if (in_icon && alpha_absent) apply_mask(bytes, size, dib, out);
    return true;
}
