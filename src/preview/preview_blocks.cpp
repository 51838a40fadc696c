#include "preview/preview_blocks.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

bool preview_blocks_start(PreviewBlocks* blocks, OutputFile* output) {
    blocks->output = output;
    blocks->bytes = static_cast<std::uint8_t*>(std::calloc(kPreviewBlockBytes + kPreviewBlockSlack, 1));
    blocks->filled = 0;
    if (blocks->bytes == nullptr) output_fail(output, ENOMEM);
    return blocks->bytes != nullptr;
}

void preview_blocks_commit(PreviewBlocks* blocks, std::size_t count) {
    blocks->filled += count;
    if (blocks->filled < kPreviewBlockBytes) return;
    output_write(blocks->output, blocks->bytes, kPreviewBlockBytes);
    blocks->filled -= kPreviewBlockBytes;
    std::memmove(blocks->bytes, blocks->bytes + kPreviewBlockBytes, blocks->filled);
}

void preview_blocks_put(PreviewBlocks* blocks, const void* bytes, std::size_t count) {
    const std::uint8_t* from = static_cast<const std::uint8_t*>(bytes);
    while (count > 0) {
        const std::size_t room = preview_blocks_room(*blocks);
        const std::size_t part = count < room ? count : room;
        std::memcpy(preview_blocks_next(blocks), from, part);
        preview_blocks_commit(blocks, part);
        from += part;
        count -= part;
    }
}

bool preview_blocks_finish(PreviewBlocks* blocks) {
    if (blocks->filled > 0) output_write(blocks->output, blocks->bytes, blocks->filled);
    blocks->filled = 0;
    std::free(blocks->bytes);
    blocks->bytes = nullptr;
    return blocks->output->error == 0;
}
