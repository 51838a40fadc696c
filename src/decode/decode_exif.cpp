/*
 * Finds the orientation, 1 to 8, in the first directory of a TIFF block. A malformed block, a
 * missing tag or a value out of range all give 1, so callers have no failure to handle. The APP1
 * entry point strips the prefix and hands the rest to the TIFF one, whose offsets thus count from
 * the byte after the prefix.
 */
#include <cstring>

#include "decode/exif_orientation.h"

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;
constexpr std::size_t kTiffHeaderBytes = 8;
constexpr std::size_t kEntryBytes = 12;
constexpr char kExifPrefix[] = "Exif\0";  // and the terminating zero: 6 bytes
constexpr std::size_t kExifPrefixBytes = sizeof kExifPrefix;

struct Tiff {
    const std::uint8_t* bytes;
    std::size_t size;
    bool big_endian;
};

// Neither reader checks bounds: the caller must know that the bytes at this offset lie inside the
// block.
std::uint16_t read16(const Tiff& tiff, std::size_t at) {
    const std::uint8_t* b = tiff.bytes + at;
    return static_cast<std::uint16_t>(tiff.big_endian ? (b[0] << 8 | b[1]) : (b[1] << 8 | b[0]));
}

// The halves swap places with the byte order: little-endian 08 00 00 00 gives low 8 from the first
// two bytes and high 0 from the next two.
std::uint32_t read32(const Tiff& tiff, std::size_t at) {
    const std::uint32_t high = read16(tiff, tiff.big_endian ? at : at + 2);
    const std::uint32_t low = read16(tiff, tiff.big_endian ? at + 2 : at);
    return high << 16 | low;
}

}  // namespace

int exif_orientation_of_tiff(const std::uint8_t* bytes, std::size_t size) {
    if (bytes == nullptr || size < kTiffHeaderBytes) return 1;
    Tiff tiff{bytes, size, false};
    if (std::memcmp(bytes, "MM\0*", 4) == 0) {
        tiff.big_endian = true;
    } else if (std::memcmp(bytes, "II*\0", 4) != 0) {
        return 1;
    }
    // Held in 64 bits, so that an offset near 0xFFFFFFFF cannot wrap past the size checks here and
    // in the loop.
    const std::uint64_t directory = read32(tiff, 4);
    if (directory + 2 > size) return 1;
    const std::uint16_t entries = read16(tiff, static_cast<std::size_t>(directory));
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint64_t entry = directory + 2 + std::uint64_t{i} * kEntryBytes;
        if (entry + kEntryBytes > size) return 1;
        const std::size_t at = static_cast<std::size_t>(entry);
        if (read16(tiff, at) != kOrientationTag) continue;
        // A SHORT of count 1 holds its value in the entry's first two bytes.
        if (read16(tiff, at + 2) != kShortType || read32(tiff, at + 4) != 1) return 1;
        const int orientation = read16(tiff, at + 8);
        return orientation >= 1 && orientation <= 8 ? orientation : 1;
    }
    return 1;
}

int exif_orientation_of_app1(const std::uint8_t* data, std::size_t size) {
    if (size < kExifPrefixBytes || std::memcmp(data, kExifPrefix, kExifPrefixBytes) != 0) return 1;
    return exif_orientation_of_tiff(data + kExifPrefixBytes, size - kExifPrefixBytes);
}
