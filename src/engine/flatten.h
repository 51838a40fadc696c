// The placed picture toned and laid over the background.
#pragma once

#include <cstdint>

#include "engine/linear_picture.h"
#include "engine/prepare.h"

// Each pixel's colour through tone (kToneTableSize entries; null for none),
// then mixed with the background in linear light by its alpha, opaque. The
// margins and the padding are transparent, so they become the background
// alone, and the tone never reaches them.
void tone_and_flatten(LinearPicture* picture, const std::uint16_t* tone, Rgb8 background);
