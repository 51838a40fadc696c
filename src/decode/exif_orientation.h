// The EXIF orientation (tag 0x0112 of the first directory), read from the
// TIFF structure that EXIF is: a JPEG's APP1 segment after its "Exif\0\0",
// or a PNG's eXIf chunk. Every offset is checked against the bytes given.
#pragma once

#include <cstddef>
#include <cstdint>

// 1 to 8, or 1 (upright) when the bytes hold none or a damaged one.
int exif_orientation_of_tiff(const std::uint8_t* tiff, std::size_t size);

// The same from a JPEG's APP1 segment data (after the length).
int exif_orientation_of_app1(const std::uint8_t* data, std::size_t size);
