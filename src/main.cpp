// tgahex: converts a TGA image into a hex load file of 3-2-3 colour bytes.
//
//   tgahex INPUT.tga OUTPUT.hex
//   tgahex --help | --version
//
// Every message goes to standard output. Exit status: 0 converted, 1 the
// image was refused or the output could not be opened, 2 a usage error,
// -1 (255 in a POSIX shell) when writing the output failed, and an
// interrupt's own status, with the output removed, when the run was cut
// short.
#include <string>

#include "hex_records.h"
#include "io/command_line.h"
#include "io/console.h"
#include "io/output_guard.h"
#include "io/width_hint.h"
#include "platform/platform.h"
#include "tga_image.h"

namespace {

// The picture is laid out in memory rows of 16 bytes, so every image row must
// fill whole records.
constexpr int kWidthUnit = kRecordDataBytes;

constexpr char kUsage[] = "usage: tgahex INPUT.tga OUTPUT.hex";
constexpr char kHelp[] =
    "Converts a TGA image into a hex load file: one byte per pixel in 3-2-3\n"
    "colour (3 bits red, 2 green, 3 blue), row by row from the top-left pixel,\n"
    "16 bytes to a record, addresses from 0. The width must be a multiple of 16.\n"
    "Exit status: 0 converted, 1 refused, 2 usage error, " PLATFORM_STATUS_MINUS_ONE " writing failed.\n";

constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;
constexpr int kExitWriteFailed = -1;

}  // namespace

int main(int argc, char** argv) {
    platform_start_program(&argc, &argv);
    if (command_line_answered(argc, argv, "tgahex", kUsage, kHelp)) return 0;
    if (argc != 3) {
        const std::string extra = argc > 3 ? std::string("tgahex: extra operand '") + argv[3] + "'" : "";
        command_line_usage_error("tgahex", kUsage, argc > 3 ? extra.c_str() : nullptr);
        return kExitUsage;
    }
    const char* input_path = argv[1];
    const char* output_path = argv[2];

    OutputChecks checks = {PlatformFileIdentity{}, "input image", OutputKeeps::kTheInputAndPictures};
    PixelBuffer pixels = tga_load(input_path, &checks.input);
    if (pixels == nullptr) {
        console_print("couldn't load TGA %s\n", input_path);
        if (tga_error()[0] != '\0') console_print("%s\n", tga_error());
        return kExitRefused;
    }
    if (tga_width() % kWidthUnit != 0) {
        console_print("TGA width not multiple of %d\n", kWidthUnit);
        console_print("%s\n", width_hint(tga_width(), kWidthUnit).c_str());
        return kExitRefused;
    }
    std::string line;
    GuardedOutput output;
    if (!output_guard_check(output_path, checks, &output, &line) || !output_guard_take(output_path, checks, &output, &line)) {
        console_print("%s\n", line.c_str());
        return kExitRefused;
    }
    write_hex_records(&output.file, pixels, tga_width(), tga_height());
    if (!output_guard_finish(&output.file, output_path, &line)) {
        if (!line.empty()) console_print("%s\n", line.c_str());
        return kExitWriteFailed;
    }
    return 0;
}
