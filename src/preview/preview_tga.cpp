#include "preview/preview_tga.h"

#include "formats/tga_format.h"
#include "kernels/preview_kernels.h"
#include "preview/preview_blocks.h"

namespace {

// Puts count pixels, from pixel first of the picture on, as 3 bytes each
// (blue, green, red) at out.
using PixelsToBgr = void (*)(const std::uint8_t* pixels, std::uint64_t first, std::size_t count, std::uint8_t* out);

void packed_to_bgr(const std::uint8_t* packed, std::uint64_t first, std::size_t count, std::uint8_t* out) {
    preview_kernels().widen_bgr(packed + first, count, out);
}

void rgba_to_bgr(const std::uint8_t* rgba, std::uint64_t first, std::size_t count, std::uint8_t* out) {
    const std::uint8_t* pixel = rgba + first * 4;
    for (std::size_t n = 0; n < count; ++n, pixel += 4, out += 3) {
        out[0] = pixel[2];
        out[1] = pixel[1];
        out[2] = pixel[0];
    }
}

bool write_tga(OutputFile* output, const std::uint8_t* pixels, PixelsToBgr to_bgr, int width, int height, const char* mark, std::size_t mark_length) {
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
    // run of pixels, put into each block up to its end.
    const std::uint64_t count = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    std::uint64_t done = 0;
    while (done < count && output->error == 0) {
        const std::uint64_t fit = preview_blocks_pixels_to_fill(blocks);
        const std::size_t part = static_cast<std::size_t>(count - done < fit ? count - done : fit);
        to_bgr(pixels, done, part, preview_blocks_next(&blocks));
        preview_blocks_commit(&blocks, part * 3);
        done += part;
    }
    return preview_blocks_finish(&blocks);
}

}  // namespace

bool write_packed_tga(OutputFile* output, const std::uint8_t* packed, int width, int height, const char* mark, std::size_t mark_length) {
    return write_tga(output, packed, packed_to_bgr, width, height, mark, mark_length);
}

bool write_rgba_tga(OutputFile* output, const std::uint8_t* rgba, int width, int height, const char* mark, std::size_t mark_length) {
    return write_tga(output, rgba, rgba_to_bgr, width, height, mark, mark_length);
}
