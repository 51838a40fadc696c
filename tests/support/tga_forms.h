// Every TGA form that the loader reads, once, for the tests that convert
// each form, the check of the fixture writer against Pillow, and the
// fuzzer's seed corpus.
#pragma once

#include <vector>

#include "tga_writer.h"

struct NamedTgaForm {
    const char* name;
    TgaForm form;
    bool grey;          // a greyscale type: the picture is stored as its grey
    bool pillow_reads;  // Pillow 9 reads it (run-length packets kept within rows)
    bool fuzz_seed;     // one of the fuzzer's seeds: each pixel form, plain and run-length
};

const std::vector<NamedTgaForm>& every_tga_form();

// A form of the given image type and pixel depth, with every other field at
// its default.
TgaForm tga_form(int image_type, int pixel_depth);

// The picture that a greyscale form holds of picture: each pixel's green as
// its grey.
TestPicture grey_version(TestPicture picture);
