/*
 * Gathers bytes in a heap buffer and hands them on a block at a time, either to the output or into
 * a running CRC-32. A start call allocates the buffer and picks the destination, put and commit
 * fill it, and finish hands on the remainder and frees it, so each successful start needs a
 * finish.
 */
#include "preview/preview_blocks.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kernels/png_checksums.h"

namespace {

void hand_on(PreviewBlocks* blocks, std::size_t count) {
    if (blocks->only_checked) {
        blocks->crc = png_checksums().crc32(blocks->crc, blocks->bytes, count);
    } else {
        output_write(blocks->output, blocks->bytes, count);
    }
}

}  // namespace

bool preview_blocks_start_checking(PreviewBlocks* blocks, OutputFile* output) {
    const bool started = preview_blocks_start(blocks, output);
    // Set after the plain start, which clears the flag.
    blocks->only_checked = true;
    return started;
}

bool preview_blocks_start(PreviewBlocks* blocks, OutputFile* output) {
    blocks->output = output;
    blocks->only_checked = false;
    blocks->crc = 0xFFFFFFFFu;
    blocks->bytes = static_cast<std::uint8_t*>(std::calloc(kPreviewBlockBytes + kPreviewBlockSlack, 1));
    blocks->filled = 0;
    if (blocks->bytes == nullptr) output_fail(output, ENOMEM);
    return blocks->bytes != nullptr;
}

void preview_blocks_commit(PreviewBlocks* blocks, std::size_t count) {
    blocks->filled += count;
    if (blocks->filled < kPreviewBlockBytes) return;
    hand_on(blocks, kPreviewBlockBytes);
    blocks->filled -= kPreviewBlockBytes;
    // With 262143 bytes filled, committing 3 makes 262146: 262144 are handed on and the last 2
    // move to the front. One pass is enough, as count is at most the room and the slack.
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
    // The remainder is shorter than a block; in a checking run it enters the CRC only here.
    if (blocks->filled > 0 && blocks->bytes != nullptr) hand_on(blocks, blocks->filled);
    blocks->filled = 0;
    std::free(blocks->bytes);
    blocks->bytes = nullptr;
    return blocks->output->error == 0;
}
