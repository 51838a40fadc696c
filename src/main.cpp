// tgahex: converts a TGA image into a hex load file of 3-2-3 colour bytes.
//
//   tgahex INPUT.tga OUTPUT.hex
//
// Every message goes to standard output. Exit status: 0 converted, 1 the
// image was refused or the output could not be opened, 2 a usage error, and
// -1 (255 in a POSIX shell) when writing the output failed.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hex_records.h"
#include "platform.h"
#include "tga_image.h"

namespace {

// The picture is laid out in memory rows of 16 bytes, so every image row must
// fill whole records.
constexpr int kWidthUnit = kRecordDataBytes;

constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;
constexpr int kExitWriteFailed = -1;

// Writes the records and closes the stream; on failure returns the first
// error number seen (or EIO when the library gave none), else 0.
int write_and_close(std::FILE* out, const std::uint8_t* pixels, int width, int height) {
    errno = 0;
    write_hex_records(out, pixels, width, height);
    int error = 0;
    if (std::ferror(out)) error = errno != 0 ? errno : EIO;
    errno = 0;
    if (std::fflush(out) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    errno = 0;
    if (std::fclose(out) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    return error;
}

}  // namespace

int main(int argc, char** argv) {
    platform_utf8_arguments(&argc, &argv);
    platform_prepare_console();
    if (argc < 3) {
        std::printf("usage: tgahex INPUT.tga OUTPUT.hex\n");
        return kExitUsage;
    }
    const char* input_path = argv[1];
    const char* output_path = argv[2];

    const PixelBuffer pixels = tga_load(input_path);
    if (pixels == nullptr) {
        std::printf("couldn't load TGA %s\n", input_path);
        if (tga_error() != nullptr) std::printf("%s\n", tga_error());
        return kExitRefused;
    }
    if (tga_width() % kWidthUnit != 0) {
        std::printf("TGA width not multiple of %d\n", kWidthUnit);
        return kExitRefused;
    }
    // Opening the output empties it, which must never destroy the image.
    if (platform_same_file(input_path, output_path)) {
        std::printf("refusing to write %s: it is the input image\n", output_path);
        return kExitRefused;
    }
    std::FILE* out = platform_open_file(output_path, "wb");
    if (out == nullptr) {
        std::printf("couldn't open %s for writing: %s\n", output_path, std::strerror(errno));
        return kExitRefused;
    }
    const int error = write_and_close(out, pixels, tga_width(), tga_height());
    if (error != 0) {
        std::printf("couldn't write %s: %s\n", output_path, std::strerror(error));
        return kExitWriteFailed;
    }
    return 0;
}
