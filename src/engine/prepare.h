// From the user's picture to the bytes of memory: the steps, in the order
// the page and tgaprepare take them.
//
//   1  the stored picture turned upright by its EXIF orientation
//   2  turned clockwise by 0, 90, 180 or 270 degrees
//   3  flipped (left and right, or top and bottom), after the turn, then
//      cropped to a rectangle of the picture as it now stands
//   4  the display's size: as given, or the picture's own
//   5  fitted to it (contain, cover, stretch, none), scaled smooth or by
//      the nearest pixel; what the picture leaves of the display is
//      transparent
//   6  inverted, brightened, contrasted (on the sRGB-encoded value, as the
//      page's words define them: v' = 255 - v, v' = v + 2.55 x brightness,
//      v' = (v - 127.5) x tan((contrast / 100 + 1) x 45 degrees) + 127.5)
//   7  laid over the background colour in linear light, opaque
//   8  padded on the right with the background to whole records
//      (kRecordDataBytes columns)
//   9  reduced to the 256 colours of 3-2-3 by the dithering asked for
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/linear_picture.h"
#include "engine/srgb_picture.h"
#include "formats/hex_format.h"

enum class Fit { kContain, kCover, kStretch, kNone };
enum class Scaling { kSmooth, kNearest };
enum class Flip { kNone, kHorizontal, kVertical };
enum class Dither { kFloydSteinberg, kSierraLite, kAtkinson, kBayer4, kBayer8, kBlueNoise, kNearest, kNone };

struct Rgb8 {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

// A rectangle of the picture as it stands once turned and flipped, which
// is then placed on the display in place of the whole picture: columns x to
// x + width - 1, rows y to y + height - 1, from the top-left corner. Sides
// in 64 bits, so that a caller's sum cannot wrap before it is checked.
struct Crop {
    bool given = false;  // false: the whole picture
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

struct PrepareSettings {
    // The display; 0 takes the side from the picture (both 0: its own
    // size; one 0: that side follows the other at the picture's
    // proportions).
    int width = 0;
    int height = 0;
    Fit fit = Fit::kContain;
    bool enlarge = false;  // contain only: a smaller picture grows to fit
    Scaling scaling = Scaling::kSmooth;
    int rotate = 0;  // clockwise: 0, 90, 180 or 270
    Flip flip = Flip::kNone;
    Crop crop;
    bool invert = false;
    int brightness = 0;  // -100 to 100
    int contrast = 0;    // -100 to 100
    Rgb8 background = {255, 255, 255};
    Dither dither = Dither::kFloydSteinberg;
};

// Where the picture lands on a width x height display: the placed size and
// its top-left corner, which may lie outside the display (cover, none).
struct Placement {
    int x;
    int y;
    int width;
    int height;
};
Placement fit_placement(Fit fit, bool enlarge, int picture_width, int picture_height, int width, int height);

// The display's size for a picture of picture_width x picture_height (after
// the turn), by settings.width and settings.height as above.
void display_size(const PrepareSettings& settings, int picture_width, int picture_height, int* width, int* height);

// Memory's bytes: width x height, one 3-2-3 byte a pixel, top row first;
// width a multiple of kRecordDataBytes.
struct PackedPicture {
    int width = 0;
    int height = 0;
    std::unique_ptr<std::uint8_t[]> bytes;
};

// Steps 1 to 8: the picture as it goes to the reduction, opaque, its width
// padded to whole records (the measure of a reduction's faithfulness
// compares against it). False when the memory cannot be had, the crop is
// not within the picture or the display would be larger than a TGA can
// hold; *err then says why.
bool prepare_linear(const SrgbPicture& source, const PrepareSettings& settings, LinearPicture* out, std::string* err);

// Every step above. False when the memory cannot be had, the crop is not
// within the picture or the display would be larger than a TGA can hold;
// *err then says why.
bool prepare_picture(const SrgbPicture& source, const PrepareSettings& settings, PackedPicture* out, std::string* err);
