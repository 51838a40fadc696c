// The pieces of the PNG format that more than one part of the program
// knows: the signature that begins every PNG, the largest picture, and the
// size of the header chunk behind the signature (the rest of the format is in preview_png.h).
#pragma once

#include <cstddef>
#include <cstdint>

// As a string literal, so that it compares with memcmp and starts no
// character literal; its 8 bytes hold no terminating zero of their own.
constexpr char kPngSignature[] = "\x89PNG\r\n\x1A\n";
constexpr std::size_t kPngSignatureBytes = sizeof kPngSignature - 1;

// The largest width or height: PNG keeps each in 31 bits, and forbids zero.
constexpr std::uint32_t kPngMaxDimension = 0x7FFFFFFF;

// Length, type, 13 bytes of data and the CRC.
constexpr std::size_t kPngHeaderChunkBytes = 4 + 4 + 13 + 4;
