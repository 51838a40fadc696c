#include "preview/preview_png.h"

#include <cstring>

#include "formats/png_format.h"
#include "formats/preview_mark.h"
#include "kernels/png_checksums.h"
#include "kernels/preview_kernels.h"
#include "preview/preview_blocks.h"

namespace {

// The most a stored deflate block holds (its length is 16 bits).
constexpr std::uint32_t kStoredBlockBytes = 65535;
constexpr std::uint32_t kCrcStart = 0xFFFFFFFFu;

void put_u32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// A chunk as it is written: its head, then its data, put in parts, with the
// CRC of its type and data kept as they go.
struct ChunkWriter {
    PreviewBlocks* blocks;
    std::uint32_t crc;

    void start(const char* type, std::uint32_t size) {
        std::uint8_t head[8];
        put_u32(head, size);
        std::memcpy(head + 4, type, 4);
        preview_blocks_put(blocks, head, sizeof head);
        crc = png_checksums().crc32(kCrcStart, head + 4, 4);
    }

    void put(const void* bytes, std::size_t count) {
        crc = png_checksums().crc32(crc, static_cast<const std::uint8_t*>(bytes), count);
        preview_blocks_put(blocks, bytes, count);
    }

    void finish() {
        std::uint8_t tail[4];
        put_u32(tail, crc ^ kCrcStart);
        preview_blocks_put(blocks, tail, sizeof tail);
    }
};

void write_chunk(PreviewBlocks* blocks, const char* type, const void* data, std::uint32_t size) {
    ChunkWriter chunk{blocks, 0};
    chunk.start(type, size);
    chunk.put(data, size);
    chunk.finish();
}

// The zlib stream's data: each row as its filter byte 0 (none) and red,
// green, blue for each pixel, widened straight into the output's block.
struct ScanLines {
    const std::uint8_t* packed;
    std::uint64_t width;
    std::uint64_t row_bytes;  // 1 + 3 x width
    std::uint64_t at = 0;     // bytes of the data given so far
    std::uint32_t adler = 1;  // Adler-32 of them (1 of none)

    // A few bytes of the data from elsewhere, into chunk.
    void give_copied(ChunkWriter* chunk, const std::uint8_t* bytes, std::size_t count) {
        adler = png_checksums().adler32(adler, bytes, count);
        chunk->put(bytes, count);
        at += count;
    }

    // The next count bytes of the data, into chunk.
    void give(ChunkWriter* chunk, std::uint64_t count) {
        PreviewBlocks* blocks = chunk->blocks;
        const std::uint64_t end = at + count;
        while (at < end && blocks->output->error == 0) {
            const std::uint64_t row = at / row_bytes;
            const std::uint64_t in_row = at % row_bytes;
            const std::uint8_t* source = packed + row * width;
            if (in_row == 0) {
                const std::uint8_t filter = 0;
                give_copied(chunk, &filter, 1);
                continue;
            }
            const std::uint64_t pixel = (in_row - 1) / 3;
            const std::size_t part = static_cast<std::size_t>((in_row - 1) % 3);
            if (part != 0 || end - at < 3) {
                // A pixel split between two chunks, a byte or two at a time.
                std::uint8_t rgb[3];
                preview_kernels().widen_rgb(source + pixel, 1, rgb);
                const std::size_t taken = end - at < 3 - part ? static_cast<std::size_t>(end - at) : 3 - part;
                give_copied(chunk, rgb + part, taken);
                continue;
            }
            std::uint64_t pixels = width - pixel;
            if (pixels > (end - at) / 3) pixels = (end - at) / 3;
            const std::uint64_t fit = preview_blocks_pixels_to_fill(*blocks);
            if (pixels > fit) pixels = fit;
            const std::size_t bytes = static_cast<std::size_t>(pixels) * 3;
            std::uint8_t* out = preview_blocks_next(blocks);
            preview_kernels().widen_rgb(source + pixel, static_cast<std::size_t>(pixels), out);
            chunk->crc = png_checksums().crc32(chunk->crc, out, bytes);
            adler = png_checksums().adler32(adler, out, bytes);
            preview_blocks_commit(blocks, bytes);
            at += bytes;
        }
    }
};

}  // namespace

namespace {

// The chunks behind the mark: the data in stored blocks, one IDAT chunk
// each, all full but the last, which may be empty (the first starts with
// the zlib header, the last ends with the data's Adler-32), and IEND.
void put_image_data(PreviewBlocks* blocks, const std::uint8_t* packed, std::uint32_t width, std::uint32_t height) {
    ScanLines lines{packed, width, 1 + std::uint64_t{width} * 3};
    const std::uint64_t data_bytes = lines.row_bytes * height;
    const std::uint64_t full_blocks = data_bytes / kStoredBlockBytes;
    for (std::uint64_t block = 0; block <= full_blocks && blocks->output->error == 0; ++block) {
        const bool first = block == 0;
        const bool last = block == full_blocks;
        const std::uint32_t length = last ? static_cast<std::uint32_t>(data_bytes % kStoredBlockBytes) : kStoredBlockBytes;
        ChunkWriter chunk{blocks, 0};
        chunk.start("IDAT", (first ? 2 : 0) + 5 + length + (last ? 4 : 0));
        if (first) {
            const std::uint8_t zlib_header[2] = {0x78, 0x01};  // deflate, 32 KiB window, no dictionary
            chunk.put(zlib_header, sizeof zlib_header);
        }
        const std::uint8_t block_head[5] = {static_cast<std::uint8_t>(last ? 1 : 0), static_cast<std::uint8_t>(length & 0xFF),
                                            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(~length & 0xFF),
                                            static_cast<std::uint8_t>((~length >> 8) & 0xFF)};
        chunk.put(block_head, sizeof block_head);
        lines.give(&chunk, length);
        if (last) {
            std::uint8_t adler[4];
            put_u32(adler, lines.adler);
            chunk.put(adler, sizeof adler);
        }
        chunk.finish();
    }
    write_chunk(blocks, "IEND", nullptr, 0);
}

}  // namespace

bool write_preview_png(OutputFile* output, const std::uint8_t* packed, std::uint32_t width, std::uint32_t height, const char* mark,
                       std::size_t mark_length) {
    // The mark's check covers the chunks behind it, so they are put together
    // once for their CRC-32 alone before they are written.
    PreviewBlocks checking;
    OutputFile nowhere = {};
    if (!preview_blocks_start_checking(&checking, &nowhere)) {
        output_fail(output, nowhere.error);
        return false;
    }
    put_image_data(&checking, packed, width, height);
    preview_blocks_finish(&checking);
    char check[kMarkCheckLength];
    mark_check_text(preview_blocks_checked(checking), check);

    PreviewBlocks blocks;
    if (!preview_blocks_start(&blocks, output)) return false;
    preview_blocks_put(&blocks, kPngSignature, kPngSignatureBytes);
    std::uint8_t header[13] = {0, 0, 0, 0, 0, 0, 0, 0, 8, 2, 0, 0, 0};
    put_u32(header, width);
    put_u32(header + 4, height);
    write_chunk(&blocks, "IHDR", header, sizeof header);
    ChunkWriter text{&blocks, 0};
    text.start("tEXt", static_cast<std::uint32_t>(mark_length + sizeof check));
    text.put(mark, mark_length);
    text.put(check, sizeof check);
    text.finish();
    put_image_data(&blocks, packed, width, height);
    return preview_blocks_finish(&blocks);
}
