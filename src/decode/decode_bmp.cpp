// BMP and the device-independent bitmaps inside ICO files, read by the
// program's own code: every field checked before it is used, every size
// before memory is taken for it, a short reason for each refusal. Palette
// pictures of 1, 4 and 8 bits (8 and 4 also run-length encoded), 16 and 32
// bits with their bit masks, 24 bits; rows bottom-up or top-down.
#include <memory>
#include <new>

#include "decode/decode_support.h"
#include "decode/dib.h"
#include "formats/little_endian.h"
#include "io/failure_reason.h"

namespace {

constexpr std::size_t kBmpFileHeaderBytes = 14;
constexpr std::size_t kPixelsOffsetAt = 10;
constexpr std::uint32_t kCoreHeaderBytes = 12;
constexpr std::uint32_t kInfoHeaderBytes = 40;
// Colour masks sit at offset 40 of the larger headers: red, green, blue
// from 52 bytes on, alpha from 56.
constexpr std::uint32_t kMasksAt = 40;
// 52 is 40 plus three 4-byte masks, and 56 adds a fourth.
constexpr std::uint32_t kDibRgbMasksHeaderBytes = 52;
constexpr std::uint32_t kAlphaMaskHeaderBytes = 56;
constexpr std::uint32_t kLargestHeaderBytes = 124;
// Reads the header at offset at into *dib and sets *table_at to where the palette would start,
// after any masks. It also works out where the pixels start if nothing else says so. Whether the
// combination of fields can be decoded is left to check_form.
bool read_header(const std::uint8_t* bytes, std::size_t size, std::size_t at, bool in_icon, Dib* dib, std::uint64_t* table_at, std::string* err) {
    // size < at comes first because size - at is unsigned and would wrap to a huge number.
    if (size < at || size - at < 4) {
        *err = kCutShort;
        return false;
    }
    const std::uint32_t header_bytes = read_le32(bytes + at);
    const bool known = header_bytes == kCoreHeaderBytes || (header_bytes >= kInfoHeaderBytes && header_bytes <= kLargestHeaderBytes);
    if (!known) {
        set_reason(err, "it is a BMP whose header of %u bytes is of no known kind", header_bytes);
        return false;
    }
    if (size - at < header_bytes) {
        *err = kCutShort;
        return false;
    }
    const std::uint8_t* h = bytes + at;
    const bool core = header_bytes == kCoreHeaderBytes;
    // The 12-byte header holds unsigned 16-bit sizes, so it cannot describe a top-down picture;
    // the larger ones hold signed 32-bit sizes.
    dib->width = core ? read_le16(h + 4) : static_cast<std::int32_t>(read_le32(h + 4));
    dib->height = core ? read_le16(h + 6) : static_cast<std::int32_t>(read_le32(h + 8));
    const int planes = read_le16(h + (core ? 8 : 12));
    dib->bits = read_le16(h + (core ? 10 : 14));
    dib->compression = core ? kDibRgb : read_le32(h + 16);
    // A negative height means that the top row is stored first. The sign moves to top_down and the
    // height becomes positive: -20 gives 20 rows, top-down.
    dib->top_down = dib->height < 0;
    if (dib->top_down) dib->height = -dib->height;
    if (in_icon) dib->height /= 2;  // the picture, then its mask
    if (planes != 1) {
        set_reason(err, "it is a BMP with %d planes, not 1", planes);
        return false;
    }
    std::uint64_t masks_end = at + std::uint64_t{header_bytes};
    for (int c = 0; c < 4; ++c) dib->masks[c] = 0;
    if (header_bytes >= kDibRgbMasksHeaderBytes) {
        for (int c = 0; c < 3; ++c) dib->masks[c] = read_le32(h + kMasksAt + 4 * c);
    }
    if (header_bytes >= kAlphaMaskHeaderBytes) dib->masks[3] = read_le32(h + kMasksAt + 12);
    // With the file header before it, a 40-byte header ends at 54; three masks move the palette's
    // start to 66. Without an alpha mask, masks[3] stays 0.
    if (header_bytes == kInfoHeaderBytes && (dib->compression == kDibBitfields || dib->compression == kDibAlphaBitfields)) {
        // The masks follow a 40-byte header.
        const int count = dib->compression == kDibAlphaBitfields ? 4 : 3;
        if (size < masks_end + 4u * count) {
            *err = kCutShort;
            return false;
        }
        for (int c = 0; c < count; ++c) dib->masks[c] = read_le32(bytes + masks_end + 4 * c);
        masks_end += 4u * count;
    }
    *table_at = masks_end;
    const std::uint32_t colors_used = core ? 0 : read_le32(h + 32);
    // A count of 0, or one too large for the depth, means a full table: at 4 bits, 0 or 300 gives
    // 16 entries, while 10 gives 10.
    dib->palette_entries =
        dib->bits <= 8 ? (colors_used == 0 || colors_used > (1u << dib->bits) ? 1 << dib->bits : static_cast<int>(colors_used)) : 0;
    // A table may stand before the pixels of a deeper picture too; an
    // icon's pixels follow it.
    const std::uint64_t table_entries = dib->bits <= 8 ? static_cast<std::uint64_t>(dib->palette_entries) : colors_used;
    // For a 4-bit BMP with a 40-byte header and 16 colours: 54 + 16 x 4 = 118. The product is
    // taken in 64 bits, so a large colour count cannot wrap it.
    dib->pixels_at = masks_end + table_entries * (core ? 3 : 4);
    return true;
}

// Accepts only the pairs of depth and compression listed here; run-length data must also be
// bottom-up. It runs before the palette is read and the picture allocated.
bool check_form(const Dib& dib, std::string* err) {
    const bool palette = dib.bits == 1 || dib.bits == 4 || dib.bits == 8;
    bool known = false;
    switch (dib.compression) {
        case kDibRgb: known = palette || dib.bits == 16 || dib.bits == 24 || dib.bits == 32; break;
        case kDibRle8: known = dib.bits == 8 && !dib.top_down; break;
        case kDibRle4: known = dib.bits == 4 && !dib.top_down; break;
        case kDibBitfields:
        case kDibAlphaBitfields: known = dib.bits == 16 || dib.bits == 32; break;
        default: break;
    }
    if (!known) {
        set_reason(err, "it is a BMP of %d bits with compression %u, which this program does not read", dib.bits, dib.compression);
        return false;
    }
    // A negative width is passed as 0, since the cast would turn it into a huge unsigned number.
    return decoded_size_allowed(dib.width > 0 ? static_cast<std::uint64_t>(dib.width) : 0, static_cast<std::uint64_t>(dib.height), err);
}

// Checks that the whole table lies inside the file, then fills all kMaxPaletteEntries entries, so
// that a pixel index beyond the stored table still finds a defined colour. Deeper pictures have no
// entries and get an all-black table.
bool read_palette(const std::uint8_t* bytes, std::size_t size, std::uint64_t at, bool core, Dib* dib, std::string* err) {
    const int entry_bytes = core ? 3 : 4;
    if (size < at + static_cast<std::uint64_t>(dib->palette_entries) * entry_bytes) {
        *err = kCutShort;
        return false;
    }
    for (int i = 0; i < kMaxPaletteEntries; ++i) {
        const bool held = i < dib->palette_entries;
        const std::uint8_t* entry = bytes + at + static_cast<std::uint64_t>(i) * entry_bytes;
        // Blue, green, red in the file. An index past the table is black.
        dib->palette[i][0] = held ? entry[2] : 0;
        dib->palette[i][1] = held ? entry[1] : 0;
        dib->palette[i][2] = held ? entry[0] : 0;
        // The fourth byte of a stored entry is ignored; palette colours start out opaque.
        dib->palette[i][3] = 255;
    }
    return true;
}

}  // namespace

// Shared by BMP files and icons: header, form, palette, pixel position, then allocation and
// pixels. Each step relies on the checks before it. A pixels_at of 0 means that the pixels follow
// the header, masks and colour table.
bool decode_dib(const std::uint8_t* bytes, std::size_t size, std::size_t header_at, std::uint64_t pixels_at, bool in_icon, SrgbPicture* out,
                std::string* err) {
    std::unique_ptr<Dib> dib(new (std::nothrow) Dib{});
    if (dib == nullptr) {
        *err = "memory for the BMP reader cannot be had";
        return false;
    }
    std::uint64_t table_at = 0;
    if (!read_header(bytes, size, header_at, in_icon, dib.get(), &table_at, err) || !check_form(*dib, err)) return false;
    // Palette entries take 3 bytes after the 12-byte header and 4 after any other.
    const bool core = size - header_at >= 4 && read_le32(bytes + header_at) == kCoreHeaderBytes;
    if (!read_palette(bytes, size, table_at, core, dib.get(), err)) return false;
    if (pixels_at != 0) dib->pixels_at = pixels_at;
    // Only the start is tested here, and a start equal to size passes; decode_dib_pixels is given
    // size as well.
    if (dib->pixels_at > size) {
        *err = kCutShort;
        return false;
    }
    if (!srgb_picture_allocate(static_cast<int>(dib->width), static_cast<int>(dib->height), 8, out, err)) return false;
    // When the pixels fail to decode, the picture allocated above is dropped, so the caller does
    // not receive a partly filled one.
    if (decode_dib_pixels(bytes, size, *dib, in_icon, out, err)) return true;
    *out = SrgbPicture{};
    return false;
}

// Takes only the pixels' offset from the 14-byte file header; the bitmap header follows directly
// at 14.
bool decode_bmp(const std::uint8_t* bytes, std::size_t size, SrgbPicture* out, std::string* err) {
    if (size < kBmpFileHeaderBytes) {
        *err = kCutShort;
        return false;
    }
    const std::uint32_t pixels_at = read_le32(bytes + kPixelsOffsetAt);
    // This also rules out 0, which decode_dib would take as no offset given.
    if (pixels_at < kBmpFileHeaderBytes) {
        set_damaged(err, "its pixels are said to start inside its header");
        return false;
    }
    return decode_dib(bytes, size, kBmpFileHeaderBytes, pixels_at, false, out, err);
}
