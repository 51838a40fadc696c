// hexpreview: shows what a hex load file will put into memory, as a picture.
//
//   hexpreview INPUT.hex WIDTH OUTPUT.tga
//   hexpreview INPUT.hex WIDTH OUTPUT.png
//   hexpreview INPUT.hex WIDTH OUTPUT.bin
//   hexpreview INPUT.hex WIDTH OUTPUT.h
//   hexpreview --help | --version
//
// The file is read strictly, as tgahex writes it; any damage is refused with
// the line where it is. Exit status: 0 written, 1 refused or not written,
// 2 a usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/png_format.h"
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
#include "preview/preview_bin.h"
#include "preview/preview_header.h"
#include "preview/preview_png.h"
#include "preview/preview_tga.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] = "usage: hexpreview INPUT.hex WIDTH OUTPUT.tga|OUTPUT.png|OUTPUT.bin|OUTPUT.h";
constexpr char kHelp[] =
    "Shows what a hex load file written by tgahex puts into memory: reads the\n"
    "records back, strictly, takes WIDTH bytes to a row, widens each 3-2-3 byte\n"
    "to 24-bit colour and writes the picture as an uncompressed TGA or a PNG;\n"
    "or writes the memory itself for firmware: as it is (.bin), or as a C header\n"
    "with the picture's width, height and bytes (.h).\n"
    "Exit status: 0 written, 1 refused or not written, 2 usage error.\n";

// The refusal line for a picture that an output cannot show; empty when it
// can. WIDTH is below 2^31 already (parse_width), so a PNG's width fits.
std::string tga_refusal(long width, std::uint64_t height) {
    if (width <= kTgaMaxDimension && height <= kTgaMaxDimension) return "";
    char line[128];
    std::snprintf(line, sizeof line, "a %ld x %llu picture is too large for a TGA (at most %d x %d); write a PNG", width,
                  static_cast<unsigned long long>(height), kTgaMaxDimension, kTgaMaxDimension);
    return line;
}

std::string png_refusal(long, std::uint64_t height) {
    if (height == 0) return "the file holds no records, and a PNG cannot show a picture without rows; write a TGA";
    if (height <= kPngMaxDimension) return "";
    char line[128];
    std::snprintf(line, sizeof line, "a picture %llu rows high is too large for a PNG", static_cast<unsigned long long>(height));
    return line;
}

std::string bin_refusal(long, std::uint64_t) {
    return "";
}

std::string header_refusal(long, std::uint64_t height) {
    return height == 0 ? "the file holds no records, and a C array cannot be empty; write a .bin" : "";
}

// The writers, one form for the table; path is the output's, which names a
// header's array.
bool write_tga(OutputFile* output, const char*, const std::uint8_t* memory, long width, std::uint64_t height, const char* mark,
               std::size_t mark_length) {
    return write_packed_tga(output, memory, static_cast<int>(width), static_cast<int>(height), mark, mark_length);
}

bool write_png(OutputFile* output, const char*, const std::uint8_t* memory, long width, std::uint64_t height, const char* mark,
               std::size_t mark_length) {
    return write_preview_png(output, memory, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), mark, mark_length);
}

bool write_bin(OutputFile* output, const char*, const std::uint8_t* memory, long width, std::uint64_t height, const char*, std::size_t) {
    return write_memory_bin(output, memory, static_cast<std::uint64_t>(width) * height);
}

bool write_header(OutputFile* output, const char* path, const std::uint8_t* memory, long width, std::uint64_t height, const char*, std::size_t) {
    return write_memory_header(output, path, memory, static_cast<std::uint64_t>(width), height);
}

// An output that hexpreview writes: the suffix that asks for it, the
// pictures it can show (the refusal line for the others, printed before the
// output is touched), its writer, which takes the pictures that the refusal
// lets through, the mark that the writer puts in, so that a later run
// may write over the preview (formats/preview_mark.h; the header puts in its
// own, and a .bin can hold none), and which files it writes over.
struct PreviewOutput {
    const char* suffix;
    std::string (*refusal)(long width, std::uint64_t height);
    bool (*write)(OutputFile* output, const char* path, const std::uint8_t* memory, long width, std::uint64_t height, const char* mark,
                  std::size_t mark_length);
    const char* mark;
    std::size_t mark_length;
    OutputKeeps keeps;
};

static_assert(kPreviewMarkLength + kMarkCheckLength <= kTgaMaxIdLength, "the TGA's mark and its check fit its image ID field");

constexpr PreviewOutput kOutputs[] = {
    {".tga", tga_refusal, write_tga, kPreviewMark, kPreviewMarkLength, OutputKeeps::kTheInputAndOthersPictures},
    {".png", png_refusal, write_png, kPreviewPngText, kPreviewPngTextLength, OutputKeeps::kTheInputAndOthersPictures},
    {".bin", bin_refusal, write_bin, nullptr, 0, OutputKeeps::kAllButEmptyFiles},
    {".h", header_refusal, write_header, nullptr, 0, OutputKeeps::kAllButItsOwnHeaders},
};

// The output that the path's suffix (in any case) asks for; null for none.
const PreviewOutput* output_for(const std::string& path) {
    for (const PreviewOutput& output : kOutputs) {
        const std::size_t length = std::strlen(output.suffix);
        if (path.size() < length) continue;
        bool same = true;
        for (std::size_t i = 0; i < length; ++i) {
            const char c = path[path.size() - length + i];
            same = same && (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == output.suffix[i];
        }
        if (same) return &output;
    }
    return nullptr;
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
    return held_picture_name(first, count < kSignatureWindowBytes ? count : kSignatureWindowBytes, input->size, nullptr);
}

int usage_error(const char* why) {
    command_line_usage_error("hexpreview", kUsage, why);
    return kExitUsage;
}

// Writes the picture that memory holds; returns the exit status.
int write_preview(const std::uint8_t* memory, std::uint64_t byte_count, long width, const PreviewOutput& format, const PlatformFileIdentity& input,
                  const char* output_path) {
    if (byte_count % static_cast<std::uint64_t>(width) != 0) {
        char why[128];
        std::snprintf(why, sizeof why, "WIDTH %ld does not divide the %llu bytes of the file", width, static_cast<unsigned long long>(byte_count));
        return usage_error(why);
    }
    const std::uint64_t height = byte_count / static_cast<std::uint64_t>(width);
    std::string line = format.refusal(width, height);
    if (!line.empty()) {
        console_print("%s\n", line.c_str());
        return kExitFailed;
    }
    const OutputChecks checks = {input, "input file", format.keeps};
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
    const bool written = format.write(&output, output_path, memory, width, height, format.mark, format.mark_length);
    const bool finished = output_guard_finish(&output, output_path, &line);
    if (!written || !finished) {
        // The writers fail only where a write did, which the finish tells.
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
    const PreviewOutput* format = output_for(output_path);
    if (format == nullptr) return usage_error("the output must end in .tga, .png, .bin or .h");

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
    const int status = write_preview(memory, byte_count, width, *format, input_identity, output_path);
    std::free(memory);
    return status;
}
