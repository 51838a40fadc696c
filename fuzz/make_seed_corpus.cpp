// Writes a seed corpus for the loader's fuzzer: one small picture in every
// form that the loader reads.
//
//   make_seed_corpus DIRECTORY
#include <cstdio>
#include <string>

#include "tga_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: make_seed_corpus DIRECTORY\n");
        return 2;
    }
    struct Seed {
        const char* name;
        int type, depth, map_bits;
        bool top_first, right_to_left;
        int id_length;
    };
    const Seed seeds[] = {
        {"true24", 2, 24, 24, false, false, 0}, {"true32-top", 2, 32, 24, true, false, 3},
        {"true16-rtl", 2, 16, 24, false, true, 0}, {"true15", 2, 15, 24, false, false, 0},
        {"grey8", 3, 8, 24, false, false, 0},    {"grey16", 3, 16, 24, true, true, 0},
        {"map8-24", 1, 8, 24, false, false, 0},  {"map16-15", 1, 16, 15, false, false, 1},
        {"map8-32", 1, 8, 32, true, false, 0},   {"rle24", 10, 24, 24, false, false, 0},
        {"rle32", 10, 32, 24, true, true, 0},    {"rle16", 10, 16, 24, false, false, 0},
        {"rle-grey", 11, 8, 24, false, false, 0}, {"rle-map", 9, 8, 16, false, false, 2},
    };
    const TestPicture picture = make_test_card(16, 3);
    int failures = 0;
    for (const Seed& seed : seeds) {
        TgaForm form;
        form.image_type = seed.type;
        form.pixel_depth = seed.depth;
        form.map_entry_bits = seed.map_bits;
        form.top_row_first = seed.top_first;
        form.right_to_left = seed.right_to_left;
        form.id_length = seed.id_length;
        const std::string path = std::string(argv[1]) + "/" + seed.name + ".tga";
        if (!write_bytes(path, encode_tga(picture, form))) {
            std::printf("make_seed_corpus: cannot write %s\n", path.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
