// Embedded ICC profiles, through lcms2: a picture's colours turned into
// sRGB, and CMYK turned into RGB. A profile that lcms2 cannot read, or of
// another colour space than the data's, is left aside and the data taken as
// it is (sRGB, or plain CMYK), as browsers do.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/srgb_picture.h"

// Turns the picture's RGB (8 or 16 bits) from the profile's colours into
// sRGB in place; alpha is kept.
void icc_to_srgb(const std::uint8_t* profile, std::size_t size, SrgbPicture* picture);

// Turns count CMYK pixels (4 bytes each, inverted: 255 is no ink, as
// Adobe's JPEGs store them) into red, green, blue, 255 in place, through the
// profile when there is one that fits, else by the plain formula.
void cmyk_to_rgba(const std::uint8_t* profile, std::size_t size, std::uint8_t* samples, std::uint64_t count);
