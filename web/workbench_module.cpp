// The workbench's bridge to the converter: a TGA that the page is given is
// loaded with the program's own TGA loader; the prepared picture that the
// page hands over is written as a TGA with the program's own header writer,
// and its records with the program's own record writer, straight from its
// pixels, so that the page's hex file is the one tgahex writes for that TGA.
// The records are read back by the reader that hexpreview uses, and the
// preview's colours are the program's own widening: the page holds no copy
// of either format.
#include <emscripten/emscripten.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/hex_format.h"
#include "formats/packed_pixel.h"
#include "formats/tga_format.h"
#include "hex_records.h"
#include "io/console.h"
#include "io/failure_reason.h"
#include "io/input_file.h"
#include "io/output_file.h"
#include "io/picture_signature.h"
#include "pixel_buffer.h"
#include "tga_image.h"

namespace {

// The picture whose records are written: the last one loaded, or the
// prepared one taken over; kept until the next.
PixelBuffer g_pixels = nullptr;
std::uint64_t g_pixel_count = 0;
int g_width = 0;
int g_height = 0;

// The prepared picture that the page fills, 4 bytes a pixel (red, green,
// blue, alpha, as a canvas gives them), top row first; kept until it is
// written.
std::uint8_t* g_prepared = nullptr;
int g_prepared_width = 0;
int g_prepared_height = 0;

// The memory read back from the last hex file, kept until the next read.
std::uint8_t* g_memory = nullptr;
std::uint64_t g_memory_size = 0;

// What the preview shows of it, while the page draws it.
std::uint8_t* g_shown = nullptr;

void release_picture() {
    if (g_pixels != nullptr) pixel_buffer_release(g_pixels, g_pixel_count);
    g_pixels = nullptr;
    g_pixel_count = 0;
    g_width = 0;
    g_height = 0;
}

std::uint64_t prepared_pixel_count() {
    return static_cast<std::uint64_t>(g_prepared_width) * static_cast<std::uint64_t>(g_prepared_height);
}

// The header of the TGA that workbench_write_tga writes of the prepared
// picture, and so the one that workbench_take_prepared checks.
void write_prepared_header(std::uint8_t (&header)[kTgaHeaderBytes]) {
    tga_write_header(tga_true_color_header(g_prepared_width, g_prepared_height, 24, true), header);
}

void release_prepared() {
    if (g_prepared != nullptr) pixel_buffer_release(g_prepared, prepared_pixel_count());
    g_prepared = nullptr;
    g_prepared_width = 0;
    g_prepared_height = 0;
}

// The TGA that workbench_write_tga made, kept until the next or until
// workbench_release_tga: the page copies it into a download of its own.
std::uint8_t* g_tga = nullptr;
std::size_t g_tga_size = 0;

void release_tga() {
    std::free(g_tga);
    g_tga = nullptr;
    g_tga_size = 0;
}

}  // namespace

extern "C" {

// Loads the TGA at path, printing the loader's "tga W H D" line. True when
// it loaded; workbench_error() then says why not.
EMSCRIPTEN_KEEPALIVE int workbench_load(const char* path) {
    release_picture();
    g_pixels = tga_load(path);
    if (g_pixels == nullptr) return 0;
    g_width = tga_width();
    g_height = tga_height();
    g_pixel_count = static_cast<std::uint64_t>(g_width) * static_cast<std::uint64_t>(g_height);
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

// Writes the records of the loaded or taken picture to path, as tgahex writes its output.
// Returns an empty string, or the reason the file could not be written.
EMSCRIPTEN_KEEPALIVE const char* workbench_write_hex(const char* path) {
    static std::string reason;
    reason.clear();
    if (g_pixels == nullptr) return "no picture is loaded";
    OutputFile output{};
    if (!output_open(path, &output, &reason)) return reason.c_str();
    write_hex_records(&output, g_pixels, g_width, g_height);
    if (!output_finish(&output, &reason)) output_discard_created(output);
    return reason.c_str();
}

// The pixels in a row of the memory, and so the unit that a picture's width
// is padded to.
EMSCRIPTEN_KEEPALIVE int workbench_record_bytes() {
    return kRecordDataBytes;
}

// The bytes of a record's line, its end included: with
// workbench_record_bytes, the size of a picture's hex file.
EMSCRIPTEN_KEEPALIVE int workbench_record_line_bytes() {
    return kRecordLineLength;
}

// The largest width or height a TGA holds.
EMSCRIPTEN_KEEPALIVE int workbench_tga_max_side() {
    return kTgaMaxDimension;
}

// Room for a prepared picture of width x height pixels, 4 bytes each (red,
// green, blue, alpha), for the page to fill before workbench_write_tga.
// Null when the sides are not those of a TGA or the memory cannot be had.
EMSCRIPTEN_KEEPALIVE std::uint8_t* workbench_prepared_pixels(int width, int height) {
    release_prepared();
    if (width < 0 || height < 0 || width > kTgaMaxDimension || height > kTgaMaxDimension) return nullptr;
    g_prepared = pixel_buffer_allocate(static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height));
    if (g_prepared == nullptr) return nullptr;
    g_prepared_width = width;
    g_prepared_height = height;
    return g_prepared;
}

// Writes the prepared picture as an uncompressed 24-bit TGA, top row
// first, into this module's memory (workbench_tga, workbench_tga_size):
// the page makes the download straight from there, with no file between.
// Returns an empty string, or why the TGA could not be made.
EMSCRIPTEN_KEEPALIVE const char* workbench_write_tga() {
    release_tga();
    if (g_prepared == nullptr) return "no picture is prepared";
    const auto pixels = static_cast<std::size_t>(prepared_pixel_count());
    g_tga = static_cast<std::uint8_t*>(std::malloc(kTgaHeaderBytes + pixels * 3));
    if (g_tga == nullptr) return error_text(ENOMEM);
    g_tga_size = kTgaHeaderBytes + pixels * 3;
    std::uint8_t header[kTgaHeaderBytes];
    write_prepared_header(header);
    std::memcpy(g_tga, header, sizeof header);
    std::uint8_t* bgr = g_tga + kTgaHeaderBytes;
    for (const std::uint8_t *rgba = g_prepared, *end = g_prepared + pixels * 4; rgba != end; rgba += 4, bgr += 3) {
        bgr[0] = rgba[2];
        bgr[1] = rgba[1];
        bgr[2] = rgba[0];
    }
    return "";
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* workbench_tga() {
    return g_tga;
}

// Its number of bytes: an int holds any TGA that fits in the module's
// memory, which is at most 2 GiB.
EMSCRIPTEN_KEEPALIVE int workbench_tga_size() {
    return static_cast<int>(g_tga_size);
}

EMSCRIPTEN_KEEPALIVE void workbench_release_tga() {
    release_tga();
}

// Takes the prepared picture over as the one whose records are written,
// with no TGA written and loaded again: the pixels become the loader's
// layout (blue, green, red, alpha), and the line that the loader prints for
// the TGA that workbench_write_tga writes is printed, once the loader's
// checks of its header have passed. Returns an empty string, or why the
// picture cannot be taken.
EMSCRIPTEN_KEEPALIVE const char* workbench_take_prepared() {
    if (g_prepared == nullptr) return "no picture is prepared";
    std::uint8_t header[kTgaHeaderBytes];
    write_prepared_header(header);
    const std::uint64_t pixels = prepared_pixel_count();
    if (!tga_header_accepted(header, kTgaHeaderBytes + pixels * 3)) return "the loader would refuse its header";
    const TgaHeader parsed = tga_parse_header(header);
    console_print("tga %d %d %d\n", parsed.width, parsed.height, parsed.pixel_depth);
    // Red and blue swapped a pixel at a time, as one little-endian word.
    for (std::uint8_t *pixel = g_prepared, *end = g_prepared + pixels * 4; pixel != end; pixel += 4) {
        std::uint32_t word;
        std::memcpy(&word, pixel, sizeof word);
        word = (word & 0xff00ff00u) | ((word >> 16) & 0xffu) | ((word & 0xffu) << 16);
        std::memcpy(pixel, &word, sizeof word);
    }
    release_picture();
    g_pixels = g_prepared;
    g_pixel_count = pixels;
    g_width = g_prepared_width;
    g_height = g_prepared_height;
    g_prepared = nullptr;
    g_prepared_width = 0;
    g_prepared_height = 0;
    return "";
}

// Reads the records at path back with the reader that hexpreview uses.
// Returns an empty string, or the reason the reader refused them; the
// memory's bytes are then workbench_memory() and workbench_memory_size().
EMSCRIPTEN_KEEPALIVE const char* workbench_read_hex(const char* path) {
    static std::string reason;
    reason.clear();
    std::free(g_memory);
    g_memory = nullptr;
    g_memory_size = 0;
    InputFile input{};
    InputRefusal refusal = InputRefusal::kCannotOpen;
    int error = 0;
    if (!input_open(path, &input, &refusal, &error)) {
        reason = refusal == InputRefusal::kCannotOpen ? error_text(error) : "it is not a regular file";
        return reason.c_str();
    }
    g_memory = read_hex_records(&input, &g_memory_size, &reason);
    input_close(&input);
    if (g_memory == nullptr) g_memory_size = 0;
    return reason.c_str();
}

// The memory that the last workbench_read_hex read: byte n is pixel n.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* workbench_memory() {
    return g_memory;
}

// Its number of bytes: a picture's pixels, at most 32767 x 32767, which an
// int holds.
EMSCRIPTEN_KEEPALIVE int workbench_memory_size() {
    return static_cast<int>(g_memory_size);
}

// Room for what the preview shows of the memory, 4 bytes for each of its
// bytes (red, green, blue, alpha), for the page to fill and draw; null when
// the memory cannot be had. Given back with workbench_release_shown, so that
// the next picture's pixels take the same memory rather than more.
EMSCRIPTEN_KEEPALIVE std::uint8_t* workbench_shown_room() {
    std::free(g_shown);
    g_shown = static_cast<std::uint8_t*>(std::malloc(g_memory_size * 4));
    return g_shown;
}

EMSCRIPTEN_KEEPALIVE void workbench_release_shown() {
    std::free(g_shown);
    g_shown = nullptr;
}

// What the first bytes of the file at path show, in the words tgahex uses
// ("a PNG picture", "a hex load file"); an empty string when they show no
// format it knows, or the file cannot be read.
EMSCRIPTEN_KEEPALIVE const char* workbench_signature(const char* path) {
    InputFile input{};
    InputRefusal refusal = InputRefusal::kCannotOpen;
    int error = 0;
    if (!input_open(path, &input, &refusal, &error)) return "";
    std::size_t count = 0;
    const std::uint8_t* first = input_peek(&input, kSignatureWindowBytes, &count, &error);
    const Signature signature = signature_of(first, first != nullptr ? count : 0);
    input_close(&input);
    return signature.name != nullptr ? signature.name : "";
}

// Every packed byte widened as hexpreview widens it: 256 entries of 4 bytes,
// red, green, blue and a pad.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* workbench_widened_colours() {
    return &widened_colours().rgb[0][0];
}

}  // extern "C"
