// The kernels of the previews: 3-2-3 bytes (formats/packed_pixel.h) widened
// to 24-bit colour, in a portable version and an SSSE3 one (cpu_features.h
// chooses).
#pragma once

#include <cstddef>
#include <cstdint>

struct PreviewKernels {
    const char* name;
    unsigned needs;  // CpuFeature bits

    // Widen count 3-2-3 bytes to 3 bytes each: blue, green, red for a TGA,
    // red, green, blue for a PNG. Each writes exactly 3 x count bytes.
    void (*widen_bgr)(const std::uint8_t* packed, std::size_t count, std::uint8_t* out);
    void (*widen_rgb)(const std::uint8_t* packed, std::size_t count, std::uint8_t* out);
};

// Every version this build has, the portable one first; for the tests.
const PreviewKernels* preview_kernel_versions(std::size_t* count);

// The fastest version this processor runs.
const PreviewKernels& preview_kernels();
