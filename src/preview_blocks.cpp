/*
 * Gathers bytes in a buffer and writes them to the output in whole blocks, with finish writing the
 * shorter remainder. Start must come first, as it sizes the buffer and empties it.
 */
#include "preview_blocks.h"

#include <cstring>

void preview_blocks_start(PreviewBlocks* blocks, OutputFile* output) {
    blocks->output = output;
    blocks->bytes.assign(kPreviewBlockBytes + kPreviewBlockSlack, 0);
    blocks->filled = 0;
}

void preview_blocks_commit(PreviewBlocks* blocks, std::size_t count) {
    blocks->filled += count;
    if (blocks->filled < kPreviewBlockBytes) return;
    output_write(blocks->output, blocks->bytes.data(), kPreviewBlockBytes);
    blocks->filled -= kPreviewBlockBytes;
    // What lay in the slack becomes the start of the next block; memmove allows for overlapping
    // ranges.
    std::memmove(blocks->bytes.data(), blocks->bytes.data() + kPreviewBlockBytes, blocks->filled);
}

void preview_blocks_put(PreviewBlocks* blocks, const void* bytes, std::size_t count) {
    const std::uint8_t* from = static_cast<const std::uint8_t*>(bytes);
    while (count > 0) {
        const std::size_t room = preview_blocks_room(*blocks);
        // Capped at the room, so a long run is split at the block's end and the slack stays unused
        // here.
        const std::size_t part = count < room ? count : room;
        std::memcpy(preview_blocks_next(blocks), from, part);
        preview_blocks_commit(blocks, part);
        from += part;
        count -= part;
    }
}

bool preview_blocks_finish(PreviewBlocks* blocks) {
    if (blocks->filled > 0) output_write(blocks->output, blocks->bytes.data(), blocks->filled);
    blocks->filled = 0;
    return blocks->output->error == 0;
}
