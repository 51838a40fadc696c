// The bytes of a preview gathered into blocks and written a block a call.
// Every write but the last is one whole block at an offset that is a
// multiple of it, and so covers whole pages of the file's cache; the writers
// widen pixels straight into the block, so that no other copy is made.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/output_file.h"

// 64 pages: few calls, and small enough to stay in the processor's cache
// while the system copies it.
constexpr std::size_t kPreviewBlockBytes = std::size_t{256} << 10;
// How far past the block a writer may put bytes before committing them: a
// few pixels, so that the block is filled to its end.
constexpr std::size_t kPreviewBlockSlack = 64;

struct PreviewBlocks {
    OutputFile* output;
    std::uint8_t* bytes;  // the block and its slack
    std::size_t filled;   // below kPreviewBlockBytes between calls
    bool only_checked;    // the bytes go into crc, not to the output
    std::uint32_t crc;    // CRC-32 register of the bytes, when only_checked
};

// False when the block's memory cannot be had: the output then fails with
// ENOMEM, as a write would, and nothing is written.
bool preview_blocks_start(PreviewBlocks* blocks, OutputFile* output);

// The same for a run of the writer that only works out the CRC-32 of the
// bytes it puts (for the program's mark, which comes before them): output
// is written nothing, and keeps the error of a block that cannot be had.
bool preview_blocks_start_checking(PreviewBlocks* blocks, OutputFile* output);

// The finished CRC-32 of what a checking run has put (after
// preview_blocks_finish).
inline std::uint32_t preview_blocks_checked(const PreviewBlocks& blocks) {
    return blocks.crc ^ 0xFFFFFFFFu;
}

// Where the next bytes go, and how many fit before the block is full (at
// least 1); up to kPreviewBlockSlack more may be put there too.
inline std::uint8_t* preview_blocks_next(PreviewBlocks* blocks) {
    return blocks->bytes + blocks->filled;
}
inline std::size_t preview_blocks_room(const PreviewBlocks& blocks) {
    return kPreviewBlockBytes - blocks.filled;
}

// How many 3-byte pixels fill the block to its end, the last of them
// reaching into the slack where the room is not a whole number of pixels.
inline std::size_t preview_blocks_pixels_to_fill(const PreviewBlocks& blocks) {
    static_assert(kPreviewBlockSlack >= 2, "a pixel's last two bytes may lie past the block");
    return (preview_blocks_room(blocks) + 2) / 3;
}

// Takes count bytes put at preview_blocks_next (at most the room and the
// slack); a full block is written, and what lay past it moves to the start.
void preview_blocks_commit(PreviewBlocks* blocks, std::size_t count);

// Copies a few bytes in (headers, checksums).
void preview_blocks_put(PreviewBlocks* blocks, const void* bytes, std::size_t count);

// Writes what is left and releases the block. False when any write failed
// (the output keeps the error).
bool preview_blocks_finish(PreviewBlocks* blocks);
