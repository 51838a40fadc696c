// Writing a memory image of 3-2-3 bytes as a TGA picture: uncompressed,
// 24 bits per pixel, top row first with the descriptor's origin bit (bit 5)
// set. Viewers that honour the origin bit show it the right way up, and so
// do those that ignore it and show rows in stored order, as ImageMagick 6
// does; tgahex honours it, so converting the preview gives back the same
// records.
#pragma once

#include <cstdint>
#include <cstdio>

// Largest width or height in a TGA header as tgahex reads it (signed).
constexpr int kMaxTgaDimension = 32767;

// packed holds width x height bytes, top row first. False when a write
// failed (the stream's error flag tells why).
bool write_preview_tga(std::FILE* stream, const std::uint8_t* packed, int width, int height);
