// tgaprepare: turns the user's picture, whatever its format, into the TGA
// that tgahex converts, or straight into the hex load file.
//
//   tgaprepare [OPTIONS] INPUT OUTPUT.tga|OUTPUT.hex
//   tgaprepare --help | --version
//
// The picture is decoded, turned, fitted to the display, laid over the
// background and reduced to the 256 colours of 3-2-3 by the picture engine
// (engine/prepare.h); OUTPUT.tga holds the widened colours, so that tgahex
// gives back exactly those bytes, and OUTPUT.hex the records that tgahex
// would write from that TGA. Every message goes to standard output. Exit
// status: 0 written, 1 the picture was refused or the output could not be
// opened, 2 a usage error, -1 (255 in a POSIX shell) when writing the
// output failed, and an interrupt's own status, with the output removed,
// when the run was cut short.
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "decode/decode_picture.h"
#include "engine/prepare.h"
#include "formats/packed_pixel.h"
#include "formats/preview_mark.h"
#include "formats/tga_format.h"
#include "hex_records.h"
#include "io/command_line.h"
#include "io/console.h"
#include "io/failure_reason.h"
#include "io/input_file.h"
#include "io/output_guard.h"
#include "pixel_buffer.h"
#include "platform/platform.h"
#include "prepare_options.h"
#include "preview/preview_tga.h"

namespace {

// The engine holds the prepared picture to a TGA's sides (prepare.h), so the
// TGA writer's one other limit is the mark's.
static_assert(kPrepareMarkLength + kMarkCheckLength <= kTgaMaxIdLength, "the TGA's mark and its check fit its image ID field");

constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;
constexpr int kExitWriteFailed = -1;

// The largest input read: the whole file is held in memory for the decoder,
// and 1 GiB is above any picture file that fits kMaxDecodedPixels, so that
// a larger one is refused before memory is taken for it.
constexpr std::uint64_t kMaxInputBytes = std::uint64_t{1} << 30;

constexpr char kUsage[] = "usage: tgaprepare [OPTIONS] INPUT OUTPUT.tga|OUTPUT.hex";
constexpr char kHelp[] =
    "Prepares a picture (PNG, JPEG, GIF, WebP, BMP, ICO, TGA; SVG where it can be\n"
    "drawn) for tgahex: turns it, crops it, fits it to the display, lays it over\n"
    "the background, pads the width to a multiple of 16 and dithers it to the 256\n"
    "colours of 3-2-3 in linear light. OUTPUT.tga is the TGA that tgahex converts;\n"
    "OUTPUT.hex is the hex load file that tgahex would write from it.\n"
    "\n"
    "  --size WxH            the display (W or H empty: follow the picture)\n"
    "  --fit KIND            contain (default), cover, stretch or none\n"
    "  --enlarge             contain: a smaller picture grows to fit\n"
    "  --scaling KIND        smooth (default) or nearest\n"
    "  --background COLOUR   #rrggbb or a CSS colour name (default white)\n"
    "  --dither KIND         floyd-steinberg (default), sierra-lite, atkinson,\n"
    "                        bayer4, bayer8, blue-noise, nearest or none\n"
    "  --rotate DEGREES      0, 90, 180 or 270, clockwise\n"
    "  --flip h|v            horizontal or vertical, after the turn\n"
    "  --crop WxH+X+Y        only that part of the turned picture, X and Y from\n"
    "                        its top-left corner; --size and --fit then take it\n"
    "  --invert              each colour becomes 255 - v\n"
    "  --brightness N        -100 to 100\n"
    "  --contrast N          -100 to 100\n"
    "  --frame N             which image of a file of several, from 0\n"
    "\n"
    "Exit status: 0 written, 1 refused, 2 usage error, " PLATFORM_STATUS_MINUS_ONE " writing failed.\n";

int usage_error(const std::string& why) {
    command_line_usage_error("tgaprepare", kUsage, why.empty() ? nullptr : why.c_str());
    return kExitUsage;
}

void print_refusal(const char* first, const char* path, const std::string& reason) {
    console_print("%s %s\n", first, path);
    if (!reason.empty()) console_print("%s\n", reason.c_str());
}

// The whole input in memory, with the identity of the file read; false
// with *reason the words for why not.
bool read_input(const char* path, std::unique_ptr<std::uint8_t[]>* bytes, std::uint64_t* size, PlatformFileIdentity* identity, std::string* reason) {
    InputFile input;
    InputRefusal refusal = InputRefusal::kCannotOpen;
    int error = 0;
    if (!input_open(path, &input, &refusal, &error)) {
        *reason = refusal == InputRefusal::kCannotOpen  ? error_text(error)
                  : refusal == InputRefusal::kDirectory ? "it is a directory, not a picture file"
                                                        : "it is not a regular file, so its size cannot be checked before reading";
        return false;
    }
    *identity = input.identity;
    *size = input.size;
    bool read = false;
    std::uint8_t* held = nullptr;
    if (input.size > kMaxInputBytes) {
        set_reason(reason, "the file is %llu bytes long, more than the %llu bytes that a picture is read to",
                   static_cast<unsigned long long>(input.size), static_cast<unsigned long long>(kMaxInputBytes));
    } else if ((held = new (std::nothrow) std::uint8_t[input.size + 1]) == nullptr) {
        set_reason(reason, "the memory to read its %llu bytes into cannot be had", static_cast<unsigned long long>(input.size));
    } else {
        bytes->reset(held);
        read = input_read(&input, held, static_cast<std::size_t>(input.size), &error);
        if (!read) *reason = error != 0 ? std::string("it cannot be read: ") + error_text(error) : "it grew shorter while it was read";
    }
    input_close(&input);
    return read;
}

DecodeRequest decode_request(const PrepareOptions& options) {
    DecodeRequest request;
    request.frame = options.frame;
    // A crop is counted in the picture's own pixels, which a reduced
    // decoding would not keep.
    if (!options.settings.crop.given) {
        request.display_width = options.settings.width;
        request.display_height = options.settings.height;
    }
    request.fit = options.settings.fit;
    request.enlarge = options.settings.enlarge;
    request.sideways = options.settings.rotate == 90 || options.settings.rotate == 270;
    return request;
}

// The prepared bytes widened as hexpreview widens them, blue, green, red,
// 255 a pixel, for the record writer; null when the memory cannot be had.
PixelBuffer widened_pixels(const PackedPicture& picture) {
    const std::uint64_t count = static_cast<std::uint64_t>(picture.width) * static_cast<std::uint64_t>(picture.height);
    PixelBuffer pixels = pixel_buffer_allocate(count);
    if (pixels == nullptr) return nullptr;
    const WidenedColours& colours = widened_colours();
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* bgr = colours.bgr[picture.bytes[i]];
        std::uint8_t* pixel = pixels + i * kBytesPerPixel;
        pixel[0] = bgr[0];
        pixel[1] = bgr[1];
        pixel[2] = bgr[2];
        pixel[3] = 255;
    }
    return pixels;
}

// Writes the prepared picture; returns the exit status.
int write_output(const PrepareOptions& options, const PackedPicture& picture, const PlatformFileIdentity& input) {
    const std::uint64_t count = static_cast<std::uint64_t>(picture.width) * static_cast<std::uint64_t>(picture.height);
    PixelBuffer pixels = nullptr;
    if (options.output_kind == PreparedOutput::kHex && (pixels = widened_pixels(picture)) == nullptr) {
        print_refusal("couldn't prepare picture", options.input, "the memory for the records' pixels cannot be had");
        return kExitRefused;
    }
    const OutputChecks checks = {
        input, "input picture",
        options.output_kind == PreparedOutput::kTga ? OutputKeeps::kTheInputAndUnpreparedPictures : OutputKeeps::kTheInputAndPictures};
    std::string line;
    GuardedOutput guarded;
    int status = 0;
    if (!output_guard_check(options.output, checks, &guarded, &line)) {
        console_print("%s\n", line.c_str());
        status = kExitRefused;
    } else {
        // Printed before the output is emptied, as the other two print
        // theirs, so that it cannot land inside the file written when
        // standard output is that file.
        console_print("tga %d %d 24\n", picture.width, picture.height);
        if (!output_guard_take(options.output, checks, &guarded, &line)) {
            console_print("%s\n", line.c_str());
            status = kExitRefused;
        } else {
            bool written = true;
            if (options.output_kind == PreparedOutput::kTga) {
                written = write_packed_tga(&guarded.file, picture.bytes.get(), picture.width, picture.height, kPrepareMark, kPrepareMarkLength);
            } else {
                write_hex_records(&guarded.file, pixels, picture.width, picture.height);
            }
            const bool finished = output_guard_finish(&guarded.file, options.output, &line);
            if (!written || !finished) {
                // The writers fail only where a write did, which the finish
                // tells.
                if (!line.empty()) console_print("%s\n", line.c_str());
                output_discard_created(guarded.file);
                status = kExitWriteFailed;
            }
        }
    }
    if (pixels != nullptr) pixel_buffer_release(pixels, count);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    platform_start_program(&argc, &argv);
    if (command_line_answered(argc, argv, "tgaprepare", kUsage, kHelp)) return 0;
    PrepareOptions options;
    std::string why;
    if (!parse_prepare_options(argc, argv, &options, &why)) return usage_error(why);

    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint64_t size = 0;
    PlatformFileIdentity input = {};
    std::string reason;
    if (!read_input(options.input, &bytes, &size, &input, &reason)) {
        print_refusal("couldn't read picture", options.input, reason);
        return kExitRefused;
    }
    SrgbPicture decoded;
    if (!decode_picture(bytes.get(), static_cast<std::size_t>(size), decode_request(options), &decoded, &reason)) {
        print_refusal("couldn't read picture", options.input, reason);
        return kExitRefused;
    }
    bytes.reset();
    PackedPicture prepared;
    const bool ready = prepare_picture(decoded, options.settings, &prepared, &reason);
    decoded = SrgbPicture();
    if (!ready) {
        print_refusal("couldn't prepare picture", options.input, reason);
        return kExitRefused;
    }
    return write_output(options, prepared, input);
}
