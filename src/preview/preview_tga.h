// Writing a picture as a TGA, for hexpreview's previews, tgaprepare's
// prepared pictures and the workbench's alike: uncompressed, 24 bits per
// pixel, top row first with the descriptor's origin bit (bit 5) set. Viewers
// that honour the origin bit show it the right way up, and so do those that
// ignore it and show rows in stored order, as ImageMagick 6 does; tgahex
// honours it, so converting the picture gives back the same records. The
// image ID field holds the writing program's mark and its check
// (formats/preview_mark.h), or nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/output_file.h"

// packed holds width x height 3-2-3 bytes (a memory image), top row first,
// each widened as hexpreview widens it. Each side is from 0 to
// kTgaMaxDimension, and mark is the program's words, mark_length bytes (0:
// no mark), at most kTgaMaxIdLength with the check that follows them:
// the caller checks them before it opens the output, so that a picture too
// large is refused before anything is written. False when a write failed
// (the output keeps the error).
bool write_packed_tga(OutputFile* output, const std::uint8_t* packed, int width, int height, const char* mark, std::size_t mark_length);
