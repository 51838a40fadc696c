// The kernels of TGA pixel decoding: stored pixels expanded to the picture's
// blue, green, red, alpha, in a portable version and an SSSE3 one
// (cpu_features.h chooses).
#pragma once

#include <cstddef>
#include <cstdint>

struct TgaPixelKernels {
    const char* name;
    unsigned needs;  // CpuFeature bits

    // Expands count 24-bit pixels (blue, green, red) to blue, green, red, 255.
    void (*expand_bgr24)(const std::uint8_t* stored, int count, std::uint8_t* out);

    // Expands count 16-bit little-endian pixels, 5 bits each of blue (bits
    // 0-4), green and red and a top bit that is ignored, to blue, green, red,
    // 255. A 5-bit value v widens to (v << 3) | (v >> 2), so that 0 stays 0
    // and 31 becomes 255.
    void (*expand_bgr555)(const std::uint8_t* stored, int count, std::uint8_t* out);
};

// Every version this build has, the portable one first; for the tests.
const TgaPixelKernels* tga_pixel_kernel_versions(std::size_t* count);

// The fastest version this processor runs.
const TgaPixelKernels& tga_pixel_kernels();
