// Writing a memory image of 3-2-3 bytes as a TGA picture: uncompressed,
// 24 bits per pixel, bottom row first, which is the form tgahex reads
// fastest, so that converting the preview gives back the same records.
#pragma once

#include <cstdint>

#include "output_file.h"

// packed holds width x height bytes, top row first; each side at most
// kTgaMaxDimension. False when the picture is too large for a TGA or a write
// failed (the output keeps the error).
bool write_preview_tga(OutputFile* output, const std::uint8_t* packed, int width, int height);
