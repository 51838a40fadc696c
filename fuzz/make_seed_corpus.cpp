// Writes the fuzzers' seed corpora: for the loader, one small picture in each
// pixel form that it reads, plain and run-length encoded; for the record
// reader, a few hex load files as tgahex writes them (the forms' picture in
// colour and in grey, the palette of all 256 byte values, and the colour
// picture with bare line feeds).
//
//   make_seed_corpus TGA_DIRECTORY HEX_DIRECTORY
#include <cstdio>
#include <string>
#include <vector>

#include "tga_forms.h"
#include "tga_writer.h"

namespace {

std::string without_carriage_returns(std::string text) {
    std::string kept;
    for (char c : text) {
        if (c != '\r') kept += c;
    }
    return kept;
}

// 0 when the seed at path was written, else 1 and a line that says so.
int failure_of(bool written, const std::string& path) {
    if (!written) std::printf("make_seed_corpus: cannot write %s\n", path.c_str());
    return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::printf("usage: make_seed_corpus TGA_DIRECTORY HEX_DIRECTORY\n");
        return 2;
    }
    const std::string tga_directory = std::string(argv[1]) + "/";
    const std::string hex_directory = std::string(argv[2]) + "/";
    const TestPicture picture = make_test_card(16, 3);
    int failures = 0;
    for (const NamedTgaForm& seed : every_tga_form()) {
        if (!seed.fuzz_seed) continue;
        const std::string path = tga_directory + seed.name + ".tga";
        failures += failure_of(write_bytes(path, encode_tga(picture, seed.form)), path);
    }

    std::vector<std::uint8_t> every_byte(256);
    for (int value = 0; value < 256; ++value) every_byte[static_cast<std::size_t>(value)] = static_cast<std::uint8_t>(value);
    const std::string colour_records = reference_hex(picture);
    const struct {
        const char* name;
        std::string records;
    } hex_seeds[] = {
        {"test_card.hex", colour_records},
        {"test_card_grey.hex", reference_hex(grey_version(picture))},
        {"palette.hex", reference_hex(picture_of_packed_bytes(every_byte, 16))},
        {"test_card_line_feeds.hex", without_carriage_returns(colour_records)},
    };
    for (const auto& seed : hex_seeds) {
        const std::string path = hex_directory + seed.name;
        failures += failure_of(write_text(path, seed.records), path);
    }
    return failures == 0 ? 0 : 1;
}
