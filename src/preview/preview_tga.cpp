#include "preview/preview_tga.h"

#include "formats/tga_format.h"
#include "kernels/cpu_kernels.h"
#include "preview/preview_blocks.h"

bool write_packed_tga(OutputFile* output, const std::uint8_t* packed, int width, int height, const char* mark, std::size_t mark_length) {
    TgaHeader fields = tga_true_color_header(width, height, 24, true);
    fields.id_length = static_cast<std::uint8_t>(mark_length);
    std::uint8_t header[kTgaHeaderBytes];
    tga_write_header(fields, header);
    PreviewBlocks blocks;
    if (!preview_blocks_start(&blocks, output)) return false;
    preview_blocks_put(&blocks, header, sizeof header);
    preview_blocks_put(&blocks, mark, mark_length);
    // Should a write fail, the file keeps whole rows only.
    if (width > 0) output_keep_whole(output, kTgaHeaderBytes + mark_length, static_cast<std::uint64_t>(width) * 3);
    // Rows follow one another top first, as in memory: the picture is one
    // run of bytes, widened into each block up to its end.
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    std::uint64_t done = 0;
    while (done < pixels && output->error == 0) {
        const std::uint64_t fit = preview_blocks_pixels_to_fill(blocks);
        const std::size_t count = static_cast<std::size_t>(pixels - done < fit ? pixels - done : fit);
        widen_packed_bgr(packed + done, count, preview_blocks_next(&blocks));
        preview_blocks_commit(&blocks, count * 3);
        done += count;
    }
    return preview_blocks_finish(&blocks);
}
