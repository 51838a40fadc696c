// Reduction to the 256 colours of 3-2-3: each channel to one of its levels,
// the values that hexpreview widens a byte to (red and blue round(v x 255 /
// 7), green v x 85; see formats/packed_pixel.h), chosen in linear light.
#pragma once

#include <cstdint>
#include <string>

#include "engine/linear_picture.h"
#include "engine/prepare.h"

// picture is opaque (alpha is ignored); out receives width x height bytes,
// top row first. Deterministic: the same picture and kind give the same
// bytes on every system. False only when the error diffusion's rows of
// carried error cannot be had; *err then says so.
bool reduce_to_323(const LinearPicture& picture, Dither kind, std::uint8_t* out, std::string* err);
