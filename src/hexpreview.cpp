// hexpreview: shows what a hex load file will put into memory, as a picture.
//
//   hexpreview INPUT.hex WIDTH OUTPUT.tga
//   hexpreview INPUT.hex WIDTH OUTPUT.png
//   hexpreview --help | --version
//
// The file is read strictly, as tgahex writes it; any damage is refused with
// the line where it is. Exit status: 0 written, 1 refused or not written,
// 2 a usage error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command_line.h"
#include "console.h"
#include "hex_records.h"
#include "output_file.h"
#include "platform.h"
#include "preview_png.h"
#include "preview_tga.h"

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

int usage_error(const char* why) {
    console_print("%s\n", kUsage);
    if (why != nullptr) console_print("%s\n", why);
    console_print("Try 'hexpreview --help'.\n");
    return kExitUsage;
}

// Writes the picture that memory holds; returns the exit status.
int write_preview(const std::uint8_t* memory, std::uint64_t byte_count, long width, PreviewFormat format,
                  const char* input_path, const char* output_path) {
    if (byte_count % static_cast<std::uint64_t>(width) != 0) {
        char why[128];
        std::snprintf(why, sizeof why, "WIDTH %ld does not divide the %llu bytes of the file", width,
                      static_cast<unsigned long long>(byte_count));
        return usage_error(why);
    }
    const std::uint64_t height = byte_count / static_cast<std::uint64_t>(width);
    if (format == PreviewFormat::kTga && (width > kMaxTgaDimension || height > kMaxTgaDimension)) {
        console_print("a %ld x %llu picture is too large for a TGA (at most %d x %d); write a PNG\n", width,
                    static_cast<unsigned long long>(height), kMaxTgaDimension, kMaxTgaDimension);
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
    if (platform_same_file(input_path, output_path)) {
        console_print("refusing to write %s: it is the input file\n", output_path);
        return kExitFailed;
    }

    // Printed before the output is opened, like tgahex's "tga" line, so that
    // it cannot land inside the picture when standard output is that file.
    console_print("preview %ld %llu\n", width, static_cast<unsigned long long>(height));
    bool created = false;
    std::FILE* output = platform_open_output(output_path, &created);
    if (output == nullptr) {
        console_print("couldn't open %s for writing: %s\n", output_path, platform_error_text(errno));
        return kExitFailed;
    }
    errno = 0;
    if (format == PreviewFormat::kTga) {
        write_preview_tga(output, memory, static_cast<int>(width), static_cast<int>(height));
    } else {
        write_preview_png(output, memory, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    }
    const int error = output_finish(output);
    if (error != 0) {
        console_print("couldn't write %s: %s\n", output_path, platform_error_text(error));
        // A partial picture is worse than none, but only a file that this
        // run made is removed: one that was there before, a device or a link
        // stays.
        if (created) platform_remove_output();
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

    std::FILE* input = platform_open_input(input_path);
    std::uint64_t input_size = 0;
    if (input == nullptr) {
        const int error = errno;
        // A socket does not even open: it is refused for what it is.
        if (platform_file_kind(input_path) == PlatformFileKind::kOther) {
            console_print("couldn't read %s: it is not a regular file\n", input_path);
        } else {
            console_print("couldn't read %s: %s\n", input_path, platform_error_text(error));
        }
        return kExitFailed;
    }
    if (!platform_regular_file_size(input, &input_size)) {
        console_print("couldn't read %s: it is not a regular file\n", input_path);
        std::fclose(input);
        return kExitFailed;
    }
    std::uint64_t byte_count = 0;
    std::uint8_t* memory = read_hex_records(input, input_size, &byte_count);
    std::fclose(input);
    if (memory == nullptr) {
        console_print("%s: %s\n", input_path, hex_read_error());
        return kExitFailed;
    }
    const int status = write_preview(memory, byte_count, width, format, input_path, output_path);
    std::free(memory);
    return status;
}
