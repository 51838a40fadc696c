// The upright picture placed on the display: scaled to the placement (smooth
// in linear light, or by the nearest pixel) and cropped to the display.
#pragma once

#include <string>

#include "engine/linear_picture.h"
#include "engine/orientation.h"
#include "engine/prepare.h"
#include "engine/srgb_picture.h"

// Writes the pixels of canvas's first display_width x display_height that
// the placement covers, straight alpha; the rest stays as it is (the
// canvas comes transparent). At the picture's own size, or by the nearest
// pixel, each pixel is a stored pixel in linear light; smooth scaling
// averages in linear light. False when the memory cannot be had.
bool place_picture(const SrgbPicture& source, const Orientation& turn, const Placement& place, Scaling scaling, int display_width, int display_height,
                   LinearPicture* canvas, std::string* err);

// What the placement shows of the display: columns [left, right), rows
// [top, bottom), the display's own coordinates.
struct Visible {
    int left;
    int right;
    int top;
    int bottom;
};

// Smooth scaling (resample.cpp): the visible part, the picture at another
// size than its own.
bool place_smooth(const SrgbPicture& source, const Orientation& turn, const Placement& place, const Visible& visible, LinearPicture* canvas,
                  std::string* err);
