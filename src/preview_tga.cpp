#include "preview_tga.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "packed_pixel.h"
#include "preview_mark.h"
#include "tga_format.h"

namespace {

// Rows are gathered into blocks of about this size, so that a narrow picture
// does not cost one write for each row.
constexpr std::size_t kBlockBytes = std::size_t{256} << 10;

}  // namespace

bool write_preview_tga(OutputFile* output, const std::uint8_t* packed, int width, int height) {
    if (width < 0 || height < 0 || width > kTgaMaxDimension || height > kTgaMaxDimension) return false;
    TgaHeader fields = tga_true_color_header(width, height, 24, true);
    fields.id_length = kPreviewMarkLength;
    std::uint8_t header[kTgaHeaderBytes];
    tga_write_header(fields, header);
    // Rows follow one another top first, as in memory: the picture is one
    // run of bytes, widened a block at a time behind the header.
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    constexpr std::size_t kHeadBytes = kTgaHeaderBytes + kPreviewMarkLength;
    // Memory that cannot be had fails the writing like a full disk.
    const std::size_t block_size = kHeadBytes + kBlockBytes / 3 * 3;
    std::uint8_t* block = static_cast<std::uint8_t*>(std::malloc(block_size));
    if (block == nullptr) {
        output_fail(output, ENOMEM);
        return false;
    }
    std::memcpy(block, header, sizeof header);
    std::memcpy(block + sizeof header, kPreviewMark, kPreviewMarkLength);
    std::size_t start = kHeadBytes;
    // Should a write fail, the file keeps whole rows only.
    if (width > 0) output_keep_whole(output, kHeadBytes, static_cast<std::uint64_t>(width) * 3);
    const WidenedColours& colours = widened_colours();
    std::uint64_t done = 0;
    do {
        const std::uint64_t room = (block_size - start) / 3;
        const std::uint64_t count = pixels - done < room ? pixels - done : room;
        std::uint8_t* out = block + start;
        for (std::uint64_t i = 0; i < count; ++i, out += 3) std::memcpy(out, colours.bgr[packed[done + i]], 3);
        output_write(output, block, start + static_cast<std::size_t>(count * 3));
        done += count;
        start = 0;
    } while (done < pixels && output->error == 0);
    std::free(block);
    return output->error == 0;
}
