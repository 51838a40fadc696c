// Writes the TGA pictures that the workbench's browser tests feed to the
// page, with the project's own fixture writer:
//
//   make_workbench_fixtures DIRECTORY
//
//   FORM.tga     the test card in every TGA form that the loader reads
//   noise.tga    a 24-bit picture of noise, 48 x 24, bottom row first
//   noise.rgba   the same pixels as red, green, blue, alpha, top row first,
//                for the tests to wrap as a PNG
//   noise_alpha_32.tga  the noise as 32 bits, its random alpha kept, which
//                the loader ignores and so must the page
//   damaged.tga  a header that promises more pixels than the file holds
//   empty_0x5.tga  a picture 0 wide and 5 high, which converts to no records
#include <cstdio>
#include <string>
#include <vector>

#include "tga_forms.h"
#include "tga_writer.h"

namespace {

// Small, so that every form converts in a moment; 48 is a multiple of 16,
// so the records need no padding.
constexpr int kCardWidth = 48;
constexpr int kCardHeight = 20;
constexpr int kNoiseWidth = 48;
constexpr int kNoiseHeight = 24;
constexpr std::uint32_t kNoiseSeed = 23;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: make_workbench_fixtures DIRECTORY\n");
        return 2;
    }
    const std::string directory = std::string(argv[1]) + "/";
    bool written = true;
    const TestPicture card = make_test_card(kCardWidth, kCardHeight);
    for (const NamedTgaForm& named : every_tga_form()) {
        written = written && write_bytes(directory + named.name + ".tga", encode_tga(card, named.form));
    }

    const TestPicture noise = make_noise_picture(kNoiseWidth, kNoiseHeight, kNoiseSeed);
    written = written && write_bytes(directory + "noise.tga", encode_tga(noise, TgaForm{}));
    written = written && write_bytes(directory + "noise_alpha_32.tga", encode_tga(noise, tga_form(2, 32)));
    std::vector<std::uint8_t> rgba;
    for (std::size_t i = 0; i < noise.bgra.size(); i += 4) {
        rgba.insert(rgba.end(), {noise.bgra[i + 2], noise.bgra[i + 1], noise.bgra[i], 0xFF});
    }
    written = written && write_bytes(directory + "noise.rgba", rgba);

    std::vector<std::uint8_t> damaged = tga_header(2, 16, 2, 24);
    damaged.resize(damaged.size() + 10, 0x80);
    written = written && write_bytes(directory + "damaged.tga", damaged);
    written = written && write_bytes(directory + "empty_0x5.tga", tga_header(2, 0, 5, 24));

    if (!written) {
        std::printf("make_workbench_fixtures: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
