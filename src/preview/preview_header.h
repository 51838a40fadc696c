// Writing a memory image as a C header that a C or a C++ compiler takes with
// every warning on, for firmware that builds the picture in:
//
//   /* hexpreview 1A2B3C4D */            the mark (formats/preview_mark.h)
//   /* what the file holds, and how to place it */
//   #ifndef HEXPREVIEW_logo_H            the include guard
//   #include <stdint.h>
//   #define logo_WIDTH 48u               the picture's width, height and
//   #define logo_HEIGHT 6u               byte count, unsigned so that they
//   #define logo_SIZE 288u               compare with sizeof without a warning
//   #ifndef logo_ATTRIBUTES              the includer's section or alignment,
//   #define logo_ATTRIBUTES              empty unless defined before
//   #endif
//   logo_ATTRIBUTES static const uint8_t logo[logo_SIZE] = { 0x1A, ... };
//   #endif
//
// The name (logo) is the output's file name made a C identifier
// (header_identifier).
#pragma once

#include <cstdint>
#include <string>

#include "io/output_file.h"

// The output's file name without its folder and its last suffix, made a C
// and C++ identifier: each run of other characters than ASCII letters and
// digits becomes one underscore, underscores at the start and the end go
// (a leading underscore is the compiler's, and a trailing one would
// double NAME_WIDTH's), "image_" goes before a leading digit, and
// "_image" behind a keyword of either language (or uint8_t, which the
// header uses); "image" when nothing is left.
std::string header_identifier(const char* output_path);

// Writes width x height bytes of memory (at least one) as the header for
// output_path. A failed write leaves the file empty. False when a write
// failed (the output keeps the error).
bool write_memory_header(OutputFile* output, const char* output_path, const std::uint8_t* memory, std::uint64_t width, std::uint64_t height);
