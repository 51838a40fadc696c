// The workbench's bridge to the converter, the same code as tgahex and
// hexpreview: a TGA that the page is given is read by tgahex's loader; a
// picture that the page has prepared is written as a TGA by the one TGA
// writer, loaded again by the loader from memory (which prints its
// "tga W H D" line as tgahex does), its records written by the record
// writer and read back by the reader that hexpreview uses, in one call. The
// page holds no copy of either format and checks nothing of its own.
//
// Every call gives back one WorkbenchResult, which the worker reads field by
// field; what it points at stays until workbench_release or the next call.
#include <emscripten/emscripten.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "formats/hex_format.h"
#include "formats/packed_pixel.h"
#include "formats/tga_format.h"
#include "hex_records.h"
#include "io/failure_reason.h"
#include "io/input_file.h"
#include "io/output_file.h"
#include "io/picture_signature.h"
#include "pixel_buffer.h"
#include "preview/preview_tga.h"
#include "tga_image.h"

// A character device of the module's file system whose writes go straight
// into the room in the module's memory that it was last aimed at; a write
// past the room's end is refused as a full disk refuses it (ENOSPC). The
// writers write files in memory through it as they write any output, and
// each file takes its memory once: one of the file system's own files would
// grow by an eighth at a time, copying itself each time, which for a large
// hex file takes seconds. Its body is JavaScript, which clang-format leaves
// as it is.
// clang-format off
EM_JS(void, room_device_aim, (const char* path, std::uint8_t* start, std::size_t size), {
    if (!Module.roomDevice) {
        const device = FS.makedev(99, 0);
        Module.roomDevice = {start: 0, size: 0};
        FS.registerDevice(device, {
            open: () => {},
            close: () => {},
            read: () => 0,
            write: (stream, buffer, offset, length, position) => {
                const room = Module.roomDevice;
                if (position + length > room.size) throw new FS.ErrnoError(28);
                HEAPU8.set(new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length), room.start + position);
                return length;
            },
        });
        FS.mkdev(UTF8ToString(path), device);
    }
    Module.roomDevice.start = start;
    Module.roomDevice.size = size;
});
// clang-format on

namespace {

constexpr char kRoomDevicePath[] = "/room";

// The formats' numbers that the page prepares pictures by.
struct WorkbenchFormats {
    std::uint32_t record_bytes;       // the pixels of a record, which a width is padded to
    std::uint32_t record_line_bytes;  // a record's line, its end included
    std::uint32_t tga_max_side;       // the largest width or height a TGA holds
    const std::uint8_t* colours;      // every packed byte widened as hexpreview widens it: red, green, blue, a pad
};
static_assert(sizeof(WorkbenchFormats) == 4 * 4, "the worker reads the formats as 4 words");

// Which step of a call failed, the reason then saying why; the worker's
// kFailed gives the same numbers.
enum FailedStep : std::uint32_t {
    kNothingFailed = 0,
    kLoading = 1,     // the loader refused the TGA (the page's, or the prepared one)
    kWritingTga = 2,  // the prepared TGA could not be written
    kWritingHex = 3,  // its records could not be written
    kReadingHex = 4,  // the reader refused them
    kShowing = 5,     // no memory for what the preview shows
};

// What a call gives back. The worker reads it as 4-byte words in this
// order (workbench_worker.js, kResultFields), which the asserts below hold.
struct WorkbenchResult {
    std::uint32_t failed_step;    // a FailedStep
    const char* reason;           // why it failed, or an empty string
    const char* signature;        // a refused TGA: what its first bytes show ("a PNG picture"), or an empty string
    std::uint32_t width, height;  // the picture's
    const std::uint8_t* pixels;   // the loaded TGA's, 4 bytes a pixel (blue, green, red, alpha), top row first
    const std::uint8_t* tga;      // the prepared TGA, as a download holds it
    std::uint32_t tga_bytes;
    const std::uint8_t* hex;  // its records, as tgahex writes them for that TGA
    std::uint32_t hex_bytes;
    const std::uint8_t* memory;  // the records read back: byte n is pixel n
    std::uint32_t memory_bytes;
    std::uint8_t* shown;  // room for the preview to fill, 4 bytes for each byte of memory
};
static_assert(sizeof(void*) == 4, "the worker reads pointers as 4-byte words");
static_assert(offsetof(WorkbenchResult, shown) == 12 * 4 && sizeof(WorkbenchResult) == 13 * 4, "kResultFields in the worker names 13 words");

WorkbenchResult g_result{};
std::string g_reason;

// What the result points at, owned here.
PixelBuffer g_loaded = nullptr;
std::uint64_t g_loaded_pixels = 0;
PixelBuffer g_prepared = nullptr;
std::uint64_t g_prepared_pixels = 0;
std::uint8_t* g_tga = nullptr;
std::uint8_t* g_hex = nullptr;
std::uint8_t* g_memory = nullptr;

std::uint64_t pixel_count(int width, int height) {
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
}

void release_loaded() {
    if (g_loaded != nullptr) pixel_buffer_release(g_loaded, g_loaded_pixels);
    g_loaded = nullptr;
    g_loaded_pixels = 0;
}

void release_prepared() {
    if (g_prepared != nullptr) pixel_buffer_release(g_prepared, g_prepared_pixels);
    g_prepared = nullptr;
    g_prepared_pixels = 0;
}

// The last result and everything it points at.
void release_result() {
    release_loaded();
    std::free(g_tga);
    std::free(g_hex);
    std::free(g_memory);
    std::free(g_result.shown);
    g_tga = g_hex = g_memory = nullptr;
    g_result = WorkbenchResult{};
    g_reason.clear();
    g_result.reason = g_reason.c_str();
    g_result.signature = "";
}

const WorkbenchResult* failed(FailedStep step, const std::string& reason) {
    g_reason = reason;
    g_result.failed_step = step;
    g_result.reason = g_reason.c_str();
    return &g_result;
}

// Room of size bytes, taken from the module's memory; null when it cannot
// be had (a file in memory may be larger than the module's 32-bit memory
// reaches).
std::uint8_t* room_of(std::uint64_t size) {
    if (size >= SIZE_MAX) return nullptr;
    // One byte more, so that an empty file has room too.
    return static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size) + 1));
}

// A file of exactly size bytes, written by write(&output) through the room
// device: the room that holds it, which the caller owns, or null with
// *reason saying why, as tgahex says it of its output.
template <typename Write>
std::uint8_t* write_in_memory(std::uint64_t size, Write write, std::string* reason) {
    std::uint8_t* room = room_of(size);
    if (room == nullptr) {
        *reason = error_text(ENOMEM);
        return nullptr;
    }
    room_device_aim(kRoomDevicePath, room, static_cast<std::size_t>(size));
    OutputFile output{};
    if (output_open(kRoomDevicePath, &output, reason)) {
        write(&output);
        if (output_finish(&output, reason) && output.written == size) return room;
        if (reason->empty()) *reason = "it came out shorter than its size";
    }
    std::free(room);
    return nullptr;
}

// The prepared picture as the TGA that tgahex is given: the download's
// bytes, with no mark (the picture is the user's).
bool write_prepared_tga(int width, int height) {
    const std::uint64_t size = kTgaHeaderBytes + pixel_count(width, height) * 3;
    const std::uint8_t* rgba = g_prepared;
    g_tga = write_in_memory(
        size, [=](OutputFile* output) { write_rgba_tga(output, rgba, width, height, nullptr, 0); }, &g_reason);
    if (g_tga == nullptr) return false;
    g_result.tga = g_tga;
    g_result.tga_bytes = static_cast<std::uint32_t>(size);
    return true;
}

// The picture that the loader gave, kept as the result's; false for none.
bool keep_loaded(PixelBuffer pixels) {
    g_loaded = pixels;
    if (pixels == nullptr) return false;
    g_loaded_pixels = pixel_count(tga_width(), tga_height());
    g_result.width = static_cast<std::uint32_t>(tga_width());
    g_result.height = static_cast<std::uint32_t>(tga_height());
    g_result.pixels = pixels;
    return true;
}

// The TGA in memory through the loader, as tgahex loads a file.
bool load_tga(const std::uint8_t* bytes, std::uint64_t size) {
    InputFile input{};
    input_open_memory(bytes, static_cast<std::size_t>(size), size, &input);
    const bool loaded = keep_loaded(tga_load_input(&input));
    input_close(&input);
    return loaded;
}

// What the first bytes of the file at path show, in the words tgahex uses
// ("a PNG picture", "a hex load file"); an empty string when they show no
// format it knows, or the file cannot be read.
const char* signature_at(const char* path) {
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

// The loaded picture's records, as tgahex writes them: a line a record.
bool write_records() {
    const int width = tga_width();
    const int height = tga_height();
    const std::uint64_t size = pixel_count(width, height) / kRecordDataBytes * kRecordLineLength;
    const std::uint8_t* pixels = g_loaded;
    g_hex = write_in_memory(
        size, [=](OutputFile* output) { write_hex_records(output, pixels, width, height); }, &g_reason);
    if (g_hex == nullptr) return false;
    g_result.hex = g_hex;
    g_result.hex_bytes = static_cast<std::uint32_t>(size);
    return true;
}

// The records read back as hexpreview reads a file, and room beside them
// for the preview: a new array of that size in the page would take longer
// to have than to fill.
FailedStep read_back() {
    InputFile input{};
    input_open_memory(g_hex, g_result.hex_bytes, g_result.hex_bytes, &input);
    std::uint64_t count = 0;
    g_memory = read_hex_records(&input, &count, &g_reason);
    input_close(&input);
    if (g_memory == nullptr) return kReadingHex;
    g_result.memory = g_memory;
    g_result.memory_bytes = static_cast<std::uint32_t>(count);
    g_result.shown = room_of(count * 4);
    if (g_result.shown == nullptr) return kShowing;
    return kNothingFailed;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const WorkbenchFormats* workbench_formats() {
    static const WorkbenchFormats formats = {kRecordDataBytes, kRecordLineLength, kTgaMaxDimension, &widened_colours().rgb[0][0]};
    return &formats;
}

// Loads the TGA at path (a file of the module's file system) as tgahex
// does, printing the loader's line. The result holds the picture, or the
// loader's reason and what the file's first bytes show.
EMSCRIPTEN_KEEPALIVE const WorkbenchResult* workbench_load(const char* path) {
    release_result();
    if (keep_loaded(tga_load(path))) return &g_result;
    g_result.signature = signature_at(path);
    return failed(kLoading, tga_error());
}

// Room for a prepared picture of width x height pixels, 4 bytes each (red,
// green, blue, alpha, as a canvas gives them), top row first, for the page
// to fill before workbench_convert. Null when the sides are not those of a
// TGA or the memory cannot be had.
EMSCRIPTEN_KEEPALIVE std::uint8_t* workbench_prepared_room(int width, int height) {
    release_result();
    release_prepared();
    if (width < 0 || height < 0 || width > kTgaMaxDimension || height > kTgaMaxDimension) return nullptr;
    g_prepared = pixel_buffer_allocate(pixel_count(width, height));
    if (g_prepared != nullptr) g_prepared_pixels = pixel_count(width, height);
    return g_prepared;
}

// Converts the prepared picture of width x height: its TGA, loaded again by
// the loader, its records and what memory then holds, as the result.
EMSCRIPTEN_KEEPALIVE const WorkbenchResult* workbench_convert(int width, int height) {
    release_result();
    if (g_prepared == nullptr || g_prepared_pixels != pixel_count(width, height)) return failed(kWritingTga, "no picture is prepared");
    const bool written = write_prepared_tga(width, height);
    release_prepared();
    if (!written) return failed(kWritingTga, g_reason);
    if (!load_tga(g_tga, g_result.tga_bytes)) return failed(kLoading, tga_error());
    const bool recorded = write_records();
    release_loaded();
    g_result.pixels = nullptr;
    if (!recorded) return failed(kWritingHex, g_reason);
    const FailedStep step = read_back();
    return step == kNothingFailed ? &g_result : failed(step, g_reason);
}

// Gives back what the last result points at, once the page has taken what
// it keeps of it.
EMSCRIPTEN_KEEPALIVE void workbench_release() {
    release_result();
}

}  // extern "C"
