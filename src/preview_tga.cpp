#include "preview_tga.h"

#include <vector>

#include "packed_pixel.h"
#include "tga_image.h"

namespace {

// Rows are gathered into blocks of about this size, so that a narrow picture
// does not cost one write for each row.
constexpr std::size_t kBlockBytes = std::size_t{256} << 10;

}  // namespace

bool write_preview_tga(OutputFile* output, const std::uint8_t* packed, int width, int height) {
    if (width < 0 || height < 0 || width > kTgaMaxDimension || height > kTgaMaxDimension) return false;
    // Image type 2 (true colour), no ID, no map, 24 bits, descriptor 0.
    std::uint8_t header[kTgaHeaderBytes] = {0, 0, 2};
    header[12] = static_cast<std::uint8_t>(width & 0xFF);
    header[13] = static_cast<std::uint8_t>(width >> 8);
    header[14] = static_cast<std::uint8_t>(height & 0xFF);
    header[15] = static_cast<std::uint8_t>(height >> 8);
    header[16] = 24;
    output_write(output, header, sizeof header);
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
    std::vector<std::uint8_t> block;
    block.reserve(kBlockBytes + row_bytes);
    for (int y = height - 1; y >= 0 && output->error == 0; --y) {
        const std::uint8_t* source = packed + static_cast<std::uint64_t>(y) * static_cast<std::uint64_t>(width);
        const std::size_t at = block.size();
        block.resize(at + row_bytes);
        for (int x = 0; x < width; ++x) {
            std::uint8_t* bgr = &block[at + 3 * static_cast<std::size_t>(x)];
            unpack_pixel(source[x], &bgr[0], &bgr[1], &bgr[2]);
        }
        if (block.size() >= kBlockBytes || y == 0) {
            output_write(output, block.data(), block.size());
            block.clear();
        }
    }
    return output->error == 0;
}
