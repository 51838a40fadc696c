// libFuzzer target: any bytes as a TGA file, loaded and, when accepted,
// written as records. Built with AddressSanitizer and UBSan, so any read or
// write outside a buffer, overflow or undefined behaviour is a finding.
#include <cstdint>
#include <cstdio>
#include <string>

#include "hex_records.h"
#include "tga_image.h"

namespace {
OutputFile g_sink;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The loader prints its "tga" line for every input.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
    std::string reason;
    return output_open("/dev/null", &g_sink, &reason) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputFile input;
    input_open_memory(data, size, size, &input);
    PixelBuffer pixels = tga_load_input(&input);
    if (pixels != nullptr) {
        const std::uint64_t count = static_cast<std::uint64_t>(tga_width()) * static_cast<std::uint64_t>(tga_height());
        if (tga_width() % kRecordDataBytes == 0) write_hex_records(&g_sink, pixels, tga_width(), tga_height());
        pixel_buffer_release(pixels, count);
    }
    return 0;
}
