// Writes a seed corpus for the loader's fuzzer: one small picture in each
// pixel form that the loader reads, plain and run-length encoded.
//
//   make_seed_corpus DIRECTORY
#include <cstdio>
#include <string>

#include "tga_forms.h"
#include "tga_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: make_seed_corpus DIRECTORY\n");
        return 2;
    }
    const TestPicture picture = make_test_card(16, 3);
    int failures = 0;
    for (const NamedTgaForm& seed : every_tga_form()) {
        if (!seed.fuzz_seed) continue;
        const std::string path = std::string(argv[1]) + "/" + seed.name + ".tga";
        if (!write_bytes(path, encode_tga(picture, seed.form))) {
            std::printf("make_seed_corpus: cannot write %s\n", path.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
