#include "pixel_buffer.h"

#include "platform/platform.h"

namespace {

// An empty picture still gets a block of its own, so that null always means
// failure.
std::uint64_t block_bytes(std::uint64_t pixel_count) {
    return pixel_count == 0 ? kBytesPerPixel : pixel_count * kBytesPerPixel;
}

}  // namespace

PixelBuffer pixel_buffer_allocate(std::uint64_t pixel_count) {
    // Far above any TGA (2^15 x 2^15 pixels); keeps the byte count in range.
    constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 40;
    if (pixel_count > kMaxPixels) return nullptr;
    return static_cast<PixelBuffer>(platform_allocate_memory(block_bytes(pixel_count)));
}

void pixel_buffer_release(PixelBuffer pixels, std::uint64_t pixel_count) {
    platform_release_memory(pixels, block_bytes(pixel_count));
}
