// The checksums of a PNG: the zlib stream's Adler-32 and the chunks' CRC-32,
// each in a portable version and a vector one (SSSE3 for Adler-32,
// carry-less multiplies for CRC-32; cpu_features.h chooses).
#pragma once

#include <cstddef>
#include <cstdint>

struct PngChecksums {
    const char* name;
    unsigned needs;  // CpuFeature bits

    // Adler-32 (as zlib defines it) of count more bytes, continuing from
    // adler, the value of the bytes before them (1 for none).
    std::uint32_t (*adler32)(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count);

    // CRC-32 (as PNG and zlib define it: polynomial 0xEDB88320, bits from the
    // low end) of count more bytes, continuing from crc, the register after
    // the bytes before them (0xFFFFFFFF for none; the finished CRC is the
    // register xor 0xFFFFFFFF).
    std::uint32_t (*crc32)(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count);
};

// Every version this build has, the portable one first; for the tests.
const PngChecksums* png_checksum_versions(std::size_t* count);

// The fastest version this processor runs.
const PngChecksums& png_checksums();
