// The workbench's bridge to the converter, the same code as tgaprepare,
// tgahex and hexpreview: a TGA that the page is given is read by tgahex's
// loader; a picture that the browser has decoded is read with tgaprepare's
// options by tgaprepare's parser, prepared and dithered by the picture
// engine, written as tgaprepare writes its TGA, loaded again by the loader
// from memory (which prints its "tga W H D" line as tgahex does), its
// records written by the record writer and read back by the reader that
// hexpreview uses, in one call. The page holds no copy of the formats or of
// the engine's steps, and checks nothing of its own.
//
// Every call gives back one WorkbenchResult, which the worker reads field by
// field; what it points at stays until workbench_release or the next call.
#include <emscripten/emscripten.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/linear_picture.h"
#include "engine/orientation.h"
#include "engine/prepare.h"
#include "engine/reduce.h"
#include "engine/srgb_picture.h"

#include "formats/hex_format.h"
#include "formats/packed_pixel.h"
#include "formats/preview_mark.h"
#include "formats/tga_format.h"
#include "hex_records.h"
#include "io/failure_reason.h"
#include "io/input_file.h"
#include "io/output_file.h"
#include "io/picture_signature.h"
#include "pixel_buffer.h"
#include "prepare_options.h"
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
    kPreparing = 6,   // the options were refused, or the engine could not prepare the picture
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
    std::uint8_t* shown;           // room for the preview to fill, 4 bytes for each byte of memory
    std::uint32_t display_width;   // the prepared picture's width before the padding to whole records
    const std::uint8_t* prepared;  // the prepared picture before the reduction to 3-2-3: red, green, blue, 255 a pixel
};
static_assert(sizeof(void*) == 4, "the worker reads pointers as 4-byte words");
static_assert(offsetof(WorkbenchResult, prepared) == 14 * 4 && sizeof(WorkbenchResult) == 15 * 4, "kResultFields in the worker names 15 words");

WorkbenchResult g_result{};
std::string g_reason;

// What the result points at, owned here.
PixelBuffer g_loaded = nullptr;
std::uint64_t g_loaded_pixels = 0;
SrgbPicture g_picture;  // the decoded picture that the page has put in workbench_picture_room
std::uint8_t* g_prepared = nullptr;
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

// The last result and everything it points at.
void release_result() {
    release_loaded();
    std::free(g_tga);
    std::free(g_hex);
    std::free(g_memory);
    std::free(g_prepared);
    std::free(g_result.shown);
    g_tga = g_hex = g_memory = g_prepared = nullptr;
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

// The prepared picture as the TGA that tgahex is given: the bytes that
// tgaprepare writes for it, its mark and the mark's check included.
static_assert(kPrepareMarkLength + kMarkCheckLength <= kTgaMaxIdLength, "the TGA's mark and its check fit its image ID field");
bool write_prepared_tga(const PackedPicture& packed) {
    const std::uint64_t size = kTgaHeaderBytes + kPrepareMarkLength + kMarkCheckLength + pixel_count(packed.width, packed.height) * 3;
    const std::uint8_t* bytes = packed.bytes.get();
    const int width = packed.width;
    const int height = packed.height;
    g_tga = write_in_memory(
        size, [=](OutputFile* output) { write_packed_tga(output, bytes, width, height, kPrepareMark, kPrepareMarkLength); }, &g_reason);
    if (g_tga == nullptr) return false;
    g_result.tga = g_tga;
    g_result.tga_bytes = static_cast<std::uint32_t>(size);
    return true;
}

// tgaprepare's options, one a line (as the page words them: "--fit",
// "cover", ...), read by tgaprepare's parser into *options, with the two
// operands that it asks for; false with *why its line.
bool read_options(const char* lines, PrepareOptions* options, std::string* why) {
    std::vector<std::string> words = {"tgaprepare"};
    for (const char* at = lines; *at != '\0';) {
        const char* end = at;
        while (*end != '\0' && *end != '\n') ++end;
        words.emplace_back(at, end);
        at = *end == '\0' ? end : end + 1;
    }
    // The operands: the picture is the page's, the output only its kind.
    words.insert(words.end(), {"--", "picture", "picture.hex"});
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    if (parse_prepare_options(static_cast<int>(words.size()), argv.data(), options, why)) return true;
    if (why->empty()) *why = "the options name no picture";
    return false;
}

// The prepared picture before its reduction, as the page shows it: each
// sample encoded again in 8-bit sRGB, opaque.
bool keep_prepared_view(const LinearPicture& linear) {
    static std::uint8_t encoded[kLinearFull + 1];
    static bool tabled = false;
    for (std::uint32_t v = 0; !tabled && v <= kLinearFull; ++v) {
        encoded[v] = static_cast<std::uint8_t>(srgb_from_linear(static_cast<std::uint16_t>(v)) * 255 + 0.5);
    }
    tabled = true;
    const std::uint64_t count = pixel_count(linear.width, linear.height);
    g_prepared = room_of(count * 4);
    if (g_prepared == nullptr) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint16_t* from = &linear.samples[i * kLinearSamplesPerPixel];
        std::uint8_t* to = g_prepared + i * 4;
        to[0] = encoded[from[0]];
        to[1] = encoded[from[1]];
        to[2] = encoded[from[2]];
        to[3] = 255;
    }
    g_result.prepared = g_prepared;
    return true;
}

// Steps 1 to 9 of the engine (engine/prepare.h) on the page's picture, as
// prepare_picture takes them, with the picture before the reduction kept
// for the page to show: memory's bytes in *packed.
FailedStep prepare_page_picture(const PrepareSettings& settings, PackedPicture* packed) {
    LinearPicture linear;
    const bool prepared = prepare_linear(g_picture, settings, &linear, &g_reason);
    g_picture = SrgbPicture();
    if (!prepared) return kPreparing;
    const std::uint64_t count = pixel_count(linear.width, linear.height);
    packed->bytes.reset(new (std::nothrow) std::uint8_t[count == 0 ? 1 : count]);
    if (packed->bytes == nullptr) {
        g_reason = error_text(ENOMEM);
        return kPreparing;
    }
    if (count != 0 && !reduce_to_323(linear, settings.dither, packed->bytes.get(), &g_reason)) return kPreparing;
    packed->width = linear.width;
    packed->height = linear.height;
    if (!keep_prepared_view(linear)) return kShowing;
    return kNothingFailed;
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

// Room for the picture that the browser has decoded, width x height pixels
// at its own size and the right way up, 4 bytes each (red, green, blue and
// straight alpha in 8-bit sRGB, as a canvas gives them), top row first, for
// the page to fill before workbench_convert. Null when the picture is too
// large (or a side is negative) or the memory cannot be had.
EMSCRIPTEN_KEEPALIVE std::uint8_t* workbench_picture_room(int width, int height) {
    release_result();
    g_picture = SrgbPicture();
    if (width == 0 || height == 0) {
        // A picture without pixels (a TGA may be 0 wide) still converts,
        // to no records: its room is one byte that nothing reads.
        g_picture.width = width;
        g_picture.height = height;
        g_picture.samples8.reset(new (std::nothrow) std::uint8_t[1]);
    } else if (!srgb_picture_allocate(width, height, 8, &g_picture, &g_reason)) {
        return nullptr;
    }
    return g_picture.samples8.get();
}

// Prepares the picture in the room with tgaprepare's options (one a line)
// and converts it: the prepared picture, its TGA as tgaprepare writes it,
// loaded again by the loader, its records and what memory then holds, as
// the result.
EMSCRIPTEN_KEEPALIVE const WorkbenchResult* workbench_convert(const char* options) {
    release_result();
    if (g_picture.samples8 == nullptr) return failed(kPreparing, "no picture is given");
    PrepareOptions read;
    if (!read_options(options, &read, &g_reason)) {
        g_picture = SrgbPicture();
        return failed(kPreparing, g_reason);
    }
    // The display's size as the engine works it out, for the picture as it
    // stands once turned and cropped; a crop past it is refused in the
    // engine's words.
    Orientation turn = orientation_of(g_picture.width, g_picture.height, g_picture.orientation, read.settings.rotate, read.settings.flip);
    if (!crop_orientation(read.settings.crop, &turn, &g_reason)) return failed(kPreparing, g_reason);
    int display_width = 0;
    int display_height = 0;
    display_size(read.settings, turn.width, turn.height, &display_width, &display_height);
    PackedPicture packed;
    const FailedStep prepared = prepare_page_picture(read.settings, &packed);
    if (prepared != kNothingFailed) return failed(prepared, g_reason);
    g_result.display_width = static_cast<std::uint32_t>(display_width);
    const bool written = write_prepared_tga(packed);
    packed = PackedPicture();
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
