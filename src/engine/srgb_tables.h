// The tables of sRGB's transfer function that the engine's loops look up,
// built once on first use: every 8-bit and every 16-bit encoded value in
// linear light.
#pragma once

#include <cstdint>

// sRGB's transfer function, exactly, on values between 0 and 1.
double linear_from_encoded(double encoded);
double encoded_from_linear(double linear);

// 256 and 65536 entries: the encoded value's linear light, 0 to kLinearFull.
const std::uint16_t* linear_table8();
const std::uint16_t* linear_table16();
// The same as fractions of full light, for the scaling's floats (256 and
// 65536 entries), and an 8-bit alpha as a fraction of opaque.
const float* linear_fractions8();
const float* linear_fractions16();
const float* alpha_fractions8();
