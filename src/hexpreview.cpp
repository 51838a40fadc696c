// hexpreview: shows what a hex load file will put into memory, as a picture.
//
//   hexpreview INPUT.hex WIDTH OUTPUT.tga
//   hexpreview INPUT.hex WIDTH OUTPUT.png
//   hexpreview --help | --version
//
// The file is read strictly, as tgahex writes it; any damage is refused with
// the line where it is. Exit status: 0 written, 1 refused or not written,
// 2 a usage error.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/preview_mark.h"
#include "formats/tga_format.h"
#include "hex_records.h"
#include "io/command_line.h"
#include "io/console.h"
#include "io/failure_reason.h"
#include "io/input_file.h"
#include "io/output_guard.h"
#include "io/picture_signature.h"
#include "platform/platform.h"
#include "preview/preview_png.h"
#include "preview/preview_tga.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] = "usage: hexpreview INPUT.hex WIDTH OUTPUT.tga|OUTPUT.png";
constexpr char kHelp[] =
    "Shows what a hex load file written by tgahex puts into memory: reads the\n"
    "records back, strictly, takes WIDTH bytes to a row, widens each 3-2-3 byte\n"
    "to 24-bit colour and writes the picture as an uncompressed TGA or a PNG.\n"
    "Exit status: 0 written, 1 refused or not written, 2 usage error.\n";

enum class PreviewFormat { kNone, kTga, kPng };

PreviewFormat format_of(const std::string& path) {
    if (path.size() < 4) return PreviewFormat::kNone;
    std::string extension = path.substr(path.size() - 4);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (extension == ".tga") return PreviewFormat::kTga;
    if (extension == ".png") return PreviewFormat::kPng;
    return PreviewFormat::kNone;
}

// A positive decimal number below 2^31, or 0.
long parse_width(const char* text) {
    long long value = 0;
    if (*text == '\0') return 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return 0;
        value = value * 10 + (*c - '0');
        if (value > 0x7FFFFFFFLL) return 0;
    }
    return static_cast<long>(value);
}

// The words for an input that is a picture rather than records, as tgahex
// names what it is given in place of a TGA; null for any other file. Looks
// at the input's first bytes without taking them.
const char* input_picture_name(InputFile* input) {
    std::size_t count = 0;
    int error = 0;
    const std::uint8_t* first = input_peek(input, kSignatureWindowBytes, &count, &error);
    return held_picture_name(first, count < kSignatureWindowBytes ? count : kSignatureWindowBytes, input->size);
}

int usage_error(const char* why) {
    command_line_usage_error("hexpreview", kUsage, why);
    return kExitUsage;
}

// Writes the picture that memory holds; returns the exit status.
int write_preview(const std::uint8_t* memory, std::uint64_t byte_count, long width, PreviewFormat format, const PlatformFileIdentity& input,
                  const char* output_path) {
    if (byte_count % static_cast<std::uint64_t>(width) != 0) {
        char why[128];
        std::snprintf(why, sizeof why, "WIDTH %ld does not divide the %llu bytes of the file", width, static_cast<unsigned long long>(byte_count));
        return usage_error(why);
    }
    const std::uint64_t height = byte_count / static_cast<std::uint64_t>(width);
    if (format == PreviewFormat::kTga && (width > kTgaMaxDimension || height > kTgaMaxDimension)) {
        console_print("a %ld x %llu picture is too large for a TGA (at most %d x %d); write a PNG\n", width, static_cast<unsigned long long>(height),
                      kTgaMaxDimension, kTgaMaxDimension);
        return kExitFailed;
    }
    if (format == PreviewFormat::kPng && height == 0) {
        console_print("the file holds no records, and a PNG cannot show a picture without rows; write a TGA\n");
        return kExitFailed;
    }
    if (height > 0x7FFFFFFFu) {
        console_print("a picture %llu rows high is too large for a PNG\n", static_cast<unsigned long long>(height));
        return kExitFailed;
    }
    std::string line;
    const OutputChecks checks = {input, "input file", OutputKeeps::kTheInputAndOthersPictures};
    GuardedOutput guarded;
    if (!output_guard_check(output_path, checks, &guarded, &line)) {
        console_print("%s\n", line.c_str());
        return kExitFailed;
    }

    // Printed before the output is emptied, like tgahex's "tga" line, so
    // that it cannot land inside the picture when standard output is that
    // file.
    console_print("preview %ld %llu\n", width, static_cast<unsigned long long>(height));
    OutputFile& output = guarded.file;
    if (!output_guard_take(output_path, checks, &guarded, &line)) {
        console_print("%s\n", line.c_str());
        return kExitFailed;
    }
    const bool written = format == PreviewFormat::kTga
                             ? write_packed_tga(&output, memory, static_cast<int>(width), static_cast<int>(height), kPreviewMark, kPreviewMarkLength)
                             : write_preview_png(&output, memory, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    const bool finished = output_guard_finish(&output, output_path, &line);
    if (!written || !finished) {
        // The writers check their limits before they write; a picture that
        // they still turn down is this program's fault, not the file's.
        if (finished && !output.is_standard_output) line = std::string("couldn't write ") + output_path + ": the picture does not fit its format";
        if (!line.empty()) console_print("%s\n", line.c_str());
        output_discard_created(output);
        return kExitFailed;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    platform_start_program(&argc, &argv);
    if (command_line_answered(argc, argv, "hexpreview", kUsage, kHelp)) return 0;
    if (argc < 4) return usage_error(nullptr);
    if (argc > 4) return usage_error(("hexpreview: extra operand '" + std::string(argv[4]) + "'").c_str());
    const char* input_path = argv[1];
    const char* output_path = argv[3];
    const long width = parse_width(argv[2]);
    if (width == 0) return usage_error("WIDTH must be a positive whole number");
    const PreviewFormat format = format_of(output_path);
    if (format == PreviewFormat::kNone) return usage_error("the output must end in .tga or .png");

    InputFile input;
    InputRefusal refusal = InputRefusal::kCannotOpen;
    int error = 0;
    if (!input_open(input_path, &input, &refusal, &error)) {
        console_print("couldn't read %s: %s\n", input_path, refusal == InputRefusal::kCannotOpen ? error_text(error) : "it is not a regular file");
        return kExitFailed;
    }
    const char* picture = input_picture_name(&input);
    const PlatformFileIdentity input_identity = input.identity;
    std::uint64_t byte_count = 0;
    std::string reason;
    std::uint8_t* memory = read_hex_records(&input, &byte_count, &reason);
    input_close(&input);
    if (memory == nullptr) {
        if (picture != nullptr) {
            console_print("%s: it is %s, not a hex load file: give hexpreview the .hex file that tgahex wrote\n", input_path, picture);
        } else {
            console_print("%s: %s\n", input_path, reason.c_str());
        }
        return kExitFailed;
    }
    const int status = write_preview(memory, byte_count, width, format, input_identity, output_path);
    std::free(memory);
    return status;
}
