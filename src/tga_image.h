// Reading TGA images into a PixelBuffer: the header checked, the pixel data
// of every form that tga_format.h describes decoded, rows put top first.
#pragma once

#include <cstdint>

#include "formats/tga_format.h"
#include "io/input_file.h"
#include "pixel_buffer.h"

// Loads the image at path (UTF-8). Prints the line "tga WIDTH HEIGHT DEPTH"
// as soon as the header is read. Returns the picture, which the caller owns,
// or null on failure; tga_error() then tells why. Where opened is given, it
// receives which file was read.
PixelBuffer tga_load(const char* path, PlatformFileIdentity* opened = nullptr);

// The same for an input already open at the start of the image.
PixelBuffer tga_load_input(InputFile* input);

// The width and height of the last loaded header; zero before any load.
int tga_width();
int tga_height();

// Why the last tga_load failed, in plain words (for a file that cannot be
// opened, its path and the system's words), or an empty string when memory
// for the picture could not be had.
const char* tga_error();
