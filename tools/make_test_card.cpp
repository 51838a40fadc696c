// Writes the sample picture in examples/: colour bars over a grey ramp, as an
// uncompressed 24-bit TGA, bottom row first.
//
//   make_test_card OUTPUT.tga [WIDTH HEIGHT]
#include <cstdio>
#include <cstdlib>

#include "tga_writer.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::printf("usage: make_test_card OUTPUT.tga [WIDTH HEIGHT]\n");
        return 2;
    }
    const int width = argc == 4 ? std::atoi(argv[2]) : 256;
    const int height = argc == 4 ? std::atoi(argv[3]) : 192;
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) {
        std::printf("make_test_card: width and height must be 1 to 32767\n");
        return 2;
    }
    if (!write_bytes(argv[1], encode_tga(make_test_card(width, height), TgaForm{}))) {
        std::printf("make_test_card: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
