#include "preview_tga.h"

#include <vector>

#include "hex_records.h"

namespace {

constexpr std::uint8_t kTopRowFirstBit = 0x20;

}  // namespace

bool write_preview_tga(std::FILE* stream, const std::uint8_t* packed, int width, int height) {
    if (width < 0 || height < 0 || width > kMaxTgaDimension || height > kMaxTgaDimension) return false;
    // Image type 2 (true colour), no ID, no map, 24 bits, rows top first.
    std::uint8_t header[18] = {0, 0, 2};
    header[12] = static_cast<std::uint8_t>(width & 0xFF);
    header[13] = static_cast<std::uint8_t>(width >> 8);
    header[14] = static_cast<std::uint8_t>(height & 0xFF);
    header[15] = static_cast<std::uint8_t>(height >> 8);
    header[16] = 24;
    header[17] = kTopRowFirstBit;
    std::fwrite(header, 1, sizeof header, stream);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* source = packed + static_cast<std::uint64_t>(y) * static_cast<std::uint64_t>(width);
        for (int x = 0; x < width; ++x) unpack_pixel(source[x], &row[3 * x], &row[3 * x + 1], &row[3 * x + 2]);
        std::fwrite(row.data(), 1, row.size(), stream);
    }
    return !std::ferror(stream);
}
