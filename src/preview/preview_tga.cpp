#include "preview/preview_tga.h"

#include "formats/preview_mark.h"
#include "formats/tga_format.h"
#include "kernels/png_checksums.h"
#include "kernels/preview_kernels.h"
#include "preview/preview_blocks.h"

namespace {

// The mark's check: the CRC-32 of the pixels as they are written, worked
// out before the mark is (formats/preview_mark.h).
std::uint32_t pixels_crc(const std::uint8_t* packed, std::uint64_t count) {
    constexpr std::size_t kPartPixels = 4096;  // a small stack buffer, many pixels a call
    std::uint8_t bgr[kPartPixels * 3];
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint64_t done = 0; done < count;) {
        const std::size_t part = static_cast<std::size_t>(count - done < kPartPixels ? count - done : kPartPixels);
        preview_kernels().widen_bgr(packed + done, part, bgr);
        crc = png_checksums().crc32(crc, bgr, part * 3);
        done += part;
    }
    return crc ^ 0xFFFFFFFFu;
}

}  // namespace

bool write_packed_tga(OutputFile* output, const std::uint8_t* packed, int width, int height, const char* mark, std::size_t mark_length) {
    const std::uint64_t count = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    char check[kMarkCheckLength];
    mark_check_text(mark_length > 0 ? pixels_crc(packed, count) : 0, check);
    const std::size_t id_length = mark_length > 0 ? mark_length + kMarkCheckLength : 0;
    TgaHeader fields = tga_true_color_header(width, height, 24, true);
    fields.id_length = static_cast<std::uint8_t>(id_length);
    std::uint8_t header[kTgaHeaderBytes];
    tga_write_header(fields, header);
    PreviewBlocks blocks;
    if (!preview_blocks_start(&blocks, output)) return false;
    preview_blocks_put(&blocks, header, sizeof header);
    preview_blocks_put(&blocks, mark, mark_length);
    if (mark_length > 0) preview_blocks_put(&blocks, check, sizeof check);
    // Should a write fail, the file keeps whole rows only.
    if (width > 0) output_keep_whole(output, kTgaHeaderBytes + id_length, static_cast<std::uint64_t>(width) * 3);
    // Rows follow one another top first, as in memory: the picture is one
    // run of bytes, widened into each block up to its end.
    std::uint64_t done = 0;
    while (done < count && output->error == 0) {
        const std::uint64_t fit = preview_blocks_pixels_to_fill(blocks);
        const std::size_t part = static_cast<std::size_t>(count - done < fit ? count - done : fit);
        preview_kernels().widen_bgr(packed + done, part, preview_blocks_next(&blocks));
        preview_blocks_commit(&blocks, part * 3);
        done += part;
    }
    return preview_blocks_finish(&blocks);
}
