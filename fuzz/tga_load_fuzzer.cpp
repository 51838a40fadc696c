// libFuzzer target: any bytes as a TGA file, loaded and, when accepted,
// written as records. Built with AddressSanitizer and UBSan, so any read or
// write outside a buffer, overflow or undefined behaviour is a finding.
#include <cstdint>
#include <cstdio>

#include "hex_records.h"
#include "tga_image.h"

namespace {
std::FILE* g_sink = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The loader prints its "tga" line for every input.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
    g_sink = std::fopen("/dev/null", "wb");
    return g_sink == nullptr ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;  // fmemopen refuses an empty buffer
    std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (file == nullptr) return 0;
    const PixelBuffer pixels = tga_load_stream(file, size);
    std::fclose(file);
    if (pixels != nullptr) {
        const std::uint64_t count = static_cast<std::uint64_t>(tga_width()) * static_cast<std::uint64_t>(tga_height());
        if (tga_width() % kRecordDataBytes == 0) write_hex_records(g_sink, pixels, tga_width(), tga_height());
        pixel_buffer_release(pixels, count);
    }
    return 0;
}
