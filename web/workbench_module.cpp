// The workbench's bridge to the converter: the page writes a picture into
// the module's in-memory file system, loads it with the program's own TGA
// loader and writes its records with the program's own record writer, so
// that the page's hex file is the one tgahex writes.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <string>

#include "hex_records.h"
#include "output_file.h"
#include "packed_pixel.h"
#include "pixel_buffer.h"
#include "tga_image.h"

namespace {

// The picture of the last successful load, kept until the next load.
PixelBuffer g_pixels = nullptr;
std::uint64_t g_pixel_count = 0;

void release_picture() {
    if (g_pixels != nullptr) pixel_buffer_release(g_pixels, g_pixel_count);
    g_pixels = nullptr;
    g_pixel_count = 0;
}

}  // namespace

extern "C" {

// Loads the TGA at path, printing the loader's "tga W H D" line. True when
// it loaded; workbench_error() then says why not.
EMSCRIPTEN_KEEPALIVE int workbench_load(const char* path) {
    release_picture();
    g_pixels = tga_load(path);
    if (g_pixels == nullptr) return 0;
    g_pixel_count = static_cast<std::uint64_t>(tga_width()) * static_cast<std::uint64_t>(tga_height());
    return 1;
}

EMSCRIPTEN_KEEPALIVE const char* workbench_error() {
    return tga_error();
}

EMSCRIPTEN_KEEPALIVE int workbench_width() {
    return tga_width();
}

EMSCRIPTEN_KEEPALIVE int workbench_height() {
    return tga_height();
}

// The loaded picture, 4 bytes a pixel (blue, green, red, alpha), top row
// first; null when the last load failed.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* workbench_pixels() {
    return g_pixels;
}

// Writes the loaded picture's records to path, as tgahex writes its output.
// Returns an empty string, or the reason the file could not be written.
EMSCRIPTEN_KEEPALIVE const char* workbench_write_hex(const char* path) {
    static std::string reason;
    reason.clear();
    if (g_pixels == nullptr) return "no picture is loaded";
    OutputFile output{};
    if (!output_open(path, &output, &reason)) return reason.c_str();
    write_hex_records(&output, g_pixels, tga_width(), tga_height());
    if (!output_finish(&output, &reason)) output_discard_created(output);
    return reason.c_str();
}

// The colour that memory shows for a packed byte, as 0xRRGGBB, widened as
// hexpreview widens it.
EMSCRIPTEN_KEEPALIVE int workbench_widen(int packed) {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    unpack_pixel(static_cast<std::uint8_t>(packed), &blue, &green, &red);
    return (red << 16) | (green << 8) | blue;
}

}  // extern "C"
