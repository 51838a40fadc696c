#include "preview/preview_bin.h"

#include <cstddef>

#include "preview/preview_blocks.h"

bool write_memory_bin(OutputFile* output, const std::uint8_t* memory, std::uint64_t count) {
    // Should a write fail, nothing stays: a part of an image would flash
    // as a whole one.
    output_keep_whole(output, UINT64_MAX, 1);
    PreviewBlocks blocks;
    if (!preview_blocks_start(&blocks, output)) return false;
    for (std::uint64_t done = 0; done < count && output->error == 0;) {
        const std::uint64_t room = preview_blocks_room(blocks);
        const std::size_t part = static_cast<std::size_t>(count - done < room ? count - done : room);
        preview_blocks_put(&blocks, memory + done, part);
        done += part;
    }
    return preview_blocks_finish(&blocks);
}
