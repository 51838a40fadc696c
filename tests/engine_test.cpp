// The picture engine through its own functions: the turn, the display's
// size and the placement as the workbench page works them out, scaling and
// the background in linear light, the tone, the padding, the copy.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/linear_picture.h"
#include "engine/orientation.h"
#include "engine/prepare.h"
#include "engine/srgb_picture.h"
#include "engine/tone.h"
#include "formats/packed_pixel.h"

namespace {

using Rgba = std::array<std::uint8_t, 4>;

// A picture of 8-bit pixels, row by row.
SrgbPicture picture_of(int width, int height, const std::vector<Rgba>& pixels, int orientation = 1) {
    // Copies the pixels into 8-bit RGBA samples in the order given, four bytes each. The list must
    // hold no more than width x height pixels, since the copy is bounded by the list alone. The
    // orientation is only recorded beside the samples; nothing is turned here.
    SrgbPicture picture;
    std::string err;
    EXPECT_TRUE(srgb_picture_allocate(width, height, 8, &picture, &err)) << err;
    for (std::size_t i = 0; i < pixels.size(); ++i) std::memcpy(&picture.samples8[i * 4], pixels[i].data(), 4);
    picture.orientation = orientation;
    return picture;
}

// A pixel whose red is its label: the six of a 3 x 2 picture told apart.
SrgbPicture labelled_3_by_2(int orientation = 1) {
    // Green and blue stay 0 and alpha full, so the background cannot mix in and red alone
    // identifies a pixel. Labels 0 to 5 are also distinct as linear samples, about 20 steps apart
    // on the curve's straight foot.
    std::vector<Rgba> pixels;
    for (std::uint8_t label = 0; label < 6; ++label) pixels.push_back({label, 0, 0, 255});
    return picture_of(3, 2, pixels, orientation);
}

// For settings that must succeed. The tests of refusals call prepare_linear themselves, because a
// false result here counts as a failure.
LinearPicture prepared(const SrgbPicture& source, const PrepareSettings& settings) {
    LinearPicture out;
    std::string err;
    EXPECT_TRUE(prepare_linear(source, settings, &out, &err)) << err;
    return out;
}

// The row stride is the prepared picture's own width, padding included, so callers use the same x
// and y as in the unpadded picture. The cast makes the index a std::size_t before it is
// multiplied. The pointer leads into the picture's samples and is valid only while that picture
// lives.
const std::uint16_t* pixel_at(const LinearPicture& picture, int x, int y) {
    return &picture.samples[(static_cast<std::size_t>(y) * picture.width + x) * kLinearSamplesPerPixel];
}

// A linear sample as an 8-bit encoded value, unrounded.
double encoded255(std::uint16_t linear) {
    // Left unrounded so that a test can set a tolerance finer than one 8-bit step.
    return srgb_from_linear(linear) * 255;
}

// The labels of the upright picture, row by row, read through the turn.
std::vector<int> upright_labels(const Orientation& turn) {
    // oriented_pixel takes an upright position and gives the index of the stored pixel, y * 3 + x
    // in a picture 3 wide. That index equals the label, so the turn can be checked without any
    // samples.
    std::vector<int> labels;
    for (int y = 0; y < turn.height; ++y) {
        for (int x = 0; x < turn.width; ++x) labels.push_back(static_cast<int>(oriented_pixel(turn, x, y)));
    }
    return labels;
}

// The page's orientation(): where stored pixel (x, y) of a width x height
// picture lands once turned clockwise by rotate and then flipped, the canvas
// matrix applied to the pixel's centre.
std::array<int, 2> page_oriented_pixel(int rotate, Flip flip, int width, int height, int x, int y) {
    // The six numbers stand in the canvas order a b c d e f: x' = a x + c y + e and y' = b x + d y
    // + f. Turning 3 x 2 by 90 sends the centre (0.5, 0.5) to (-0.5 + 2, 0.5), which is pixel (1,
    // 0), the top right of the 2 x 3 result.
    std::array<double, 6> m = {1, 0, 0, 1, 0, 0};
    if (rotate == 90) m = {0, 1, -1, 0, static_cast<double>(height), 0};
    if (rotate == 180) m = {-1, 0, 0, -1, static_cast<double>(width), static_cast<double>(height)};
    if (rotate == 270) m = {0, -1, 1, 0, 0, static_cast<double>(width)};
    // A quarter turn swaps the sides, and the flips below must mirror within the turned size, not
    // the stored one.
    const bool sideways = rotate == 90 || rotate == 270;
    const double new_width = sideways ? height : width;
    const double new_height = sideways ? width : height;
    // Mirroring replaces x' by new_width - x', which negates a, c and e and adds the width to the
    // last. The right side is built in full before it is assigned, so reading m while replacing it
    // is sound.
    if (flip == Flip::kHorizontal) m = {-m[0], m[1], -m[2], m[3], new_width - m[4], m[5]};
    if (flip == Flip::kVertical) m = {m[0], -m[1], m[2], -m[3], m[4], new_height - m[5]};
    // The centre keeps the floor inside the pixel. At 180 degrees on a width of 3, x = 0 gives 3 -
    // 0.5 = 2.5 and so column 2, while the corner would give 3, past the last column.
    const double cx = x + 0.5;
    const double cy = y + 0.5;
    return {static_cast<int>(std::floor(m[0] * cx + m[2] * cy + m[4])), static_cast<int>(std::floor(m[1] * cx + m[3] * cy + m[5]))};
}

}  // namespace

// Orientations 5 to 8 swap width and height. The values 0 and 9 lie outside EXIF's 1 to 8 and must
// act as 1, leaving the picture as stored.
TEST(EngineOrientation, ExifTurnsTheStoredPictureUpright) {
    // The stored 3 x 2 picture is 0 1 2 / 3 4 5; each orientation as EXIF
    // defines it.
    struct Case {
        int exif;
        int width;
        int height;
        std::vector<int> upright;
    };
    const Case cases[] = {
        {1, 3, 2, {0, 1, 2, 3, 4, 5}}, {2, 3, 2, {2, 1, 0, 5, 4, 3}}, {3, 3, 2, {5, 4, 3, 2, 1, 0}}, {4, 3, 2, {3, 4, 5, 0, 1, 2}},
        {5, 2, 3, {0, 3, 1, 4, 2, 5}}, {6, 2, 3, {3, 0, 4, 1, 5, 2}}, {7, 2, 3, {5, 2, 4, 1, 3, 0}}, {8, 2, 3, {2, 5, 1, 4, 0, 3}},
        {0, 3, 2, {0, 1, 2, 3, 4, 5}}, {9, 3, 2, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        const Orientation turn = orientation_of(3, 2, c.exif, 0, Flip::kNone);
        EXPECT_EQ(turn.width, c.width) << "EXIF " << c.exif;
        EXPECT_EQ(turn.height, c.height) << "EXIF " << c.exif;
        EXPECT_EQ(upright_labels(turn), c.upright) << "EXIF " << c.exif;
    }
}

// Compares two mappings that run in opposite directions: the page's matrix carries a stored pixel
// to its upright place, while oriented_pixel finds the stored pixel for an upright place.
// Agreement on all six pixels shows that one undoes the other.
TEST(EngineOrientation, TurnThenFlipAsThePagesMatrix) {
    for (const int rotate : {0, 90, 180, 270}) {
        for (const Flip flip : {Flip::kNone, Flip::kHorizontal, Flip::kVertical}) {
            const Orientation turn = orientation_of(3, 2, 1, rotate, flip);
            const std::vector<int> labels = upright_labels(turn);
            for (int y = 0; y < 2; ++y) {
                for (int x = 0; x < 3; ++x) {
                    const std::array<int, 2> at = page_oriented_pixel(rotate, flip, 3, 2, x, y);
                    // The label found where the matrix lands must be the index of the stored pixel
                    // that was sent there. The row stride is turn.width, which is 2 rather than 3
                    // after a quarter turn.
                    EXPECT_EQ(labels[at[1] * turn.width + at[0]], y * 3 + x) << rotate << " degrees, flip " << static_cast<int>(flip);
                }
            }
        }
    }
}

// The EXIF turn and the asked one add up: 90 degrees for EXIF 6 and 270 more make a full circle,
// so the width and height are swapped twice.
TEST(EngineOrientation, TheTurnComesAfterExif) {
    // Stored on its side (EXIF 6), turned back by 270: as stored.
    EXPECT_EQ(upright_labels(orientation_of(3, 2, 6, 270, Flip::kNone)), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // Upside down (EXIF 3), flipped left and right: top and bottom swapped.
    EXPECT_EQ(upright_labels(orientation_of(3, 2, 3, 0, Flip::kHorizontal)), (std::vector<int>{3, 4, 5, 0, 1, 2}));
}

TEST(EngineOrientation, PreparedPictureStandsUpright) {
    PrepareSettings settings;
    const LinearPicture out = prepared(labelled_3_by_2(6), settings);
    // The upright picture is 2 wide and padded to the next multiple of 16; the height is not
    // padded. The asserts stop the test before pixels are read from a picture of another shape.
    ASSERT_EQ(out.width, 16);
    ASSERT_EQ(out.height, 3);
    const int upright[] = {3, 0, 4, 1, 5, 2};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(pixel_at(out, i % 2, i / 2)[0], linear_from_srgb8(static_cast<std::uint8_t>(upright[i]))) << i;
}

// Contain takes the smaller of the two scales and cover the larger. For 333 x 100 in 100 x 100 the
// scale is 100 / 333, giving a height of 30.03, rounded to 30, and a top of (100 - 30) / 2 = 35.
// Cover of 3 x 1 on 2 x 3 scales by 3 to 9 x 3, and (2 - 9) / 2 = -3.5 goes down to -4, not
// towards zero.
TEST(EnginePlacement, AsThePagePlacesThePicture) {
    struct Case {
        Fit fit;
        bool enlarge;
        int picture_width, picture_height, width, height;
        Placement expected;
    };
    const Case cases[] = {
        {Fit::kContain, false, 640, 480, 320, 240, {0, 0, 320, 240}},
        {Fit::kContain, false, 100, 50, 320, 240, {110, 95, 100, 50}},  // never enlarged
        {Fit::kContain, true, 100, 50, 320, 240, {0, 40, 320, 160}},    // unless asked
        {Fit::kContain, false, 333, 100, 100, 100, {0, 35, 100, 30}},   // rounded
        {Fit::kCover, false, 640, 480, 320, 100, {0, -70, 320, 240}},   // cropped
        {Fit::kCover, false, 3, 1, 2, 3, {-4, 0, 9, 3}},                // the corner rounded down
        {Fit::kStretch, false, 640, 480, 320, 100, {0, 0, 320, 100}},   // as the display
        {Fit::kNone, false, 100, 50, 64, 64, {-18, 7, 100, 50}},        // own size, centred
        {Fit::kNone, true, 10, 10, 64, 64, {27, 27, 10, 10}},           // enlarge is contain's alone
        {Fit::kContain, false, 1000, 1, 10, 10, {0, 4, 10, 1}},         // never under a pixel
    };
    for (const Case& c : cases) {
        const Placement p = fit_placement(c.fit, c.enlarge, c.picture_width, c.picture_height, c.width, c.height);
        // Comparing arrays checks the four numbers in one step. The outer parentheses are needed
        // because the macro would otherwise take the commas inside the braces as separating its
        // arguments.
        EXPECT_EQ((std::array<int, 4>{p.x, p.y, p.width, p.height}),
                  (std::array<int, 4>{c.expected.x, c.expected.y, c.expected.width, c.expected.height}))
            << c.picture_width << " x " << c.picture_height << " on " << c.width << " x " << c.height << ", fit " << static_cast<int>(c.fit);
    }
}

// A side of 0 is worked out from the other by the picture's proportions: 640 x 480 at height 100
// gives 133.3, so 133. Two given sides are kept even when they distort, as 50 x 60 does, and with
// neither given the picture's own size is used. A side worked out never falls under 1 (1000 x 3 at
// width 1), yet an empty picture gives 0 and must not divide by zero.
TEST(EnginePlacement, DisplaySizeFollowsThePicturesProportions) {
    struct Case {
        int picture_width, picture_height, width, height, expected_width, expected_height;
    };
    const Case cases[] = {
        {640, 480, 0, 0, 640, 480}, {640, 480, 320, 0, 320, 240}, {640, 480, 0, 100, 133, 100},
        {640, 480, 50, 60, 50, 60}, {4, 1, 2, 0, 2, 1},           {4, 3, 2, 0, 2, 2},  // 0.5 and 1.5 round up, as Math.round
        {1000, 3, 1, 0, 1, 1},      {0, 0, 0, 7, 0, 7},
    };
    for (const Case& c : cases) {
        PrepareSettings settings;
        settings.width = c.width;
        settings.height = c.height;
        // Starting from -1, which no case expects, shows that display_size writes both results,
        // also when the answer is 0.
        int width = -1;
        int height = -1;
        display_size(settings, c.picture_width, c.picture_height, &width, &height);
        EXPECT_EQ(width, c.expected_width) << c.picture_width << " x " << c.picture_height << " to " << c.width << " x " << c.height;
        EXPECT_EQ(height, c.expected_height) << c.picture_width << " x " << c.picture_height << " to " << c.width << " x " << c.height;
    }
}

TEST(EngineLinearLight, SrgbDecodedExactly) {
    EXPECT_EQ(linear_from_srgb8(0), 0);
    EXPECT_EQ(linear_from_srgb8(255), kLinearFull);
    EXPECT_EQ(linear_from_srgb16(65535), kLinearFull);
    // 188 is within a step of half the light; 10 lies on the curve's
    // straight foot, v / 12.92.
    EXPECT_NEAR(linear_from_srgb8(188) / 65535.0, std::pow((188 / 255.0 + 0.055) / 1.055, 2.4), 0.5 / 65535);
    EXPECT_NEAR(linear_from_srgb8(10) / 65535.0, 10 / 255.0 / 12.92, 0.5 / 65535);
    // An 8-bit value v widens to 16 bits as v * 257, since 255 * 257 = 65535. Both decoders must
    // agree on such values, or the same colour would differ with the depth it is stored in.
    EXPECT_EQ(linear_from_srgb16(188 * 257), linear_from_srgb8(188));
    // Decoding to 16-bit linear and encoding again must return each of the 256 values. Pictures
    // copied at their own size rely on this to come out with their original bytes.
    for (int v = 0; v < 256; ++v) EXPECT_EQ(std::lround(encoded255(linear_from_srgb8(static_cast<std::uint8_t>(v)))), v) << v;
}

// A refusal leaves the sample pointer null and names the size in the error. Ten thousand million
// pixels are refused, as are a depth of 12 bits, a negative width and 40000 x 40000, which would
// need 12.8 GB at eight bytes a pixel.
TEST(EngineLinearLight, PicturesAboveTheLimitsAreRefusedBeforeAnyMemory) {
    SrgbPicture srgb;
    std::string err;
    EXPECT_FALSE(srgb_picture_allocate(100000, 100000, 8, &srgb, &err));
    EXPECT_NE(err.find("100000 x 100000"), std::string::npos) << err;
    EXPECT_EQ(srgb.samples8, nullptr);
    EXPECT_FALSE(srgb_picture_allocate(2, 2, 12, &srgb, &err));
    LinearPicture linear;
    EXPECT_FALSE(linear_picture_allocate(-1, 2, &linear, &err));
    EXPECT_FALSE(linear_picture_allocate(40000, 40000, &linear, &err));
    EXPECT_EQ(linear.samples, nullptr);
}

// The source is marked EXIF 6, yet the result stays 2 x 1: this conversion neither turns nor pads.
// Alpha is not light, so it widens plainly (128 * 257 = 32896) instead of passing through the
// curve, and the colour of the half transparent pixel is not multiplied by it.
TEST(EngineLinearLight, WholePictureConvertedAsStored) {
    SrgbPicture source = picture_of(2, 1, {{0, 128, 255, 255}, {10, 20, 30, 128}}, 6);
    LinearPicture out;
    std::string err;
    ASSERT_TRUE(linear_from_srgb_picture(source, &out, &err)) << err;
    ASSERT_EQ(out.width, 2);
    ASSERT_EQ(out.height, 1);
    const std::uint16_t expected[8] = {
        0, linear_from_srgb8(128), kLinearFull, kLinearFull, linear_from_srgb8(10), linear_from_srgb8(20), linear_from_srgb8(30), 128 * 257};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out.samples[i], expected[i]) << i;
}

TEST(EngineScaling, OwnSizeCopiesEveryPixel) {
    std::vector<Rgba> pixels;
    // The three channels step by 7, 13 and 1 and wrap at 256, so a swapped channel or a shifted
    // pixel changes the values compared below.
    for (int i = 0; i < 37 * 5; ++i)
        pixels.push_back({static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i * 13), static_cast<std::uint8_t>(i), 255});
    const SrgbPicture source = picture_of(37, 5, pixels);
    // At the picture's own size both ways of scaling must give exact copies, hence equality and no
    // tolerance. A smooth filter that still ran here would blend neighbours.
    for (const Scaling scaling : {Scaling::kSmooth, Scaling::kNearest}) {
        PrepareSettings settings;
        settings.scaling = scaling;
        const LinearPicture out = prepared(source, settings);
        ASSERT_EQ(out.width, 48);
        ASSERT_EQ(out.height, 5);
        for (int i = 0; i < 37 * 5; ++i) {
            const std::uint16_t* p = pixel_at(out, i % 37, i / 37);
            for (int c = 0; c < 3; ++c) ASSERT_EQ(p[c], linear_from_srgb8(pixels[i][c])) << "pixel " << i;
            ASSERT_EQ(p[3], kLinearFull);
        }
    }
}

TEST(EngineScaling, SixteenBitPictureCopiedAtItsOwnSize) {
    SrgbPicture source;
    std::string err;
    ASSERT_TRUE(srgb_picture_allocate(1, 1, 16, &source, &err)) << err;
    // 1000 and 30000 are not multiples of 257, so a path that went through 8 bits would lose their
    // low part. Full alpha keeps the background out of the result.
    const std::uint16_t stored[4] = {1000, 30000, 65535, 65535};
    std::memcpy(source.samples16.get(), stored, sizeof stored);
    const LinearPicture out = prepared(source, PrepareSettings{});
    for (int c = 0; c < 3; ++c) EXPECT_EQ(pixel_at(out, 0, 0)[c], linear_from_srgb16(stored[c])) << c;
}

TEST(EngineScaling, FineCheckerboardShrinksToTheMeanOfTheLight) {
    std::vector<Rgba> pixels;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Each display pixel covers 8 x 8 stored ones, 32 white and 32 black, so its mean
            // light is one half wherever it lies.
            const std::uint8_t v = (x + y) % 2 == 0 ? 255 : 0;
            pixels.push_back({v, v, v, 255});
        }
    }
    PrepareSettings settings;
    settings.width = 8;
    settings.height = 8;
    const LinearPicture out = prepared(picture_of(64, 64, pixels), settings);
    // Half the light is 188 encoded; averaging the encoded values would
    // give 128.
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) EXPECT_NEAR(encoded255(pixel_at(out, x, y)[1]), 187.5, 1.5) << x << ", " << y;
    }
}

// The filter's weights must add up to one at the edges too, or the flat colour would darken or
// brighten there. Stretching fills all of the 13 x 9 display, so no background is among the pixels
// checked; the tolerance of 2 leaves room for rounding.
TEST(EngineScaling, EnlargedFlatColourStaysFlat) {
    PrepareSettings settings;
    settings.width = 13;
    settings.height = 9;
    settings.fit = Fit::kStretch;
    const std::vector<Rgba> pixels(4, Rgba{200, 100, 50, 255});
    const LinearPicture out = prepared(picture_of(2, 2, pixels), settings);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 13; ++x) EXPECT_NEAR(pixel_at(out, x, y)[0], linear_from_srgb8(200), 2) << x << ", " << y;
    }
}

TEST(EngineScaling, NearestTakesThePixelUnderTheCentre) {
    const SrgbPicture source = picture_of(3, 1, {{10, 0, 0, 255}, {20, 0, 0, 255}, {30, 0, 0, 255}});
    struct Case {
        int width;
        std::vector<int> reds;
    };
    // The page's nearestSource: floor((2 at + 1) x 3 / (2 x width)).
    const Case cases[] = {{2, {10, 30}}, {6, {10, 10, 20, 20, 30, 30}}, {7, {10, 10, 20, 20, 20, 30, 30}}};
    for (const Case& c : cases) {
        PrepareSettings settings;
        settings.width = c.width;
        settings.height = 1;
        settings.fit = Fit::kStretch;
        settings.scaling = Scaling::kNearest;
        const LinearPicture out = prepared(source, settings);
        for (int x = 0; x < c.width; ++x) {
            EXPECT_EQ(pixel_at(out, x, 0)[0], linear_from_srgb8(static_cast<std::uint8_t>(c.reds[x]))) << c.width << ": " << x;
        }
    }
}

TEST(EngineScaling, TransparencyTakesNoColourWhileAveraging) {
    // Opaque red beside transparent green, shrunk to one pixel over black:
    // half the red's light, none of the green's.
    PrepareSettings settings;
    // The mean must weight colour by alpha: red's light is (1 x 1 + 0 x 0) / 2 = 0.5, about 32768,
    // and green's is 0. Averaging colour and alpha apart would give green a half, then a quarter
    // once mixed at half alpha.
    settings.width = 1;
    settings.height = 1;
    settings.background = {0, 0, 0};
    const LinearPicture out = prepared(picture_of(2, 1, {{255, 0, 0, 255}, {0, 255, 0, 0}}), settings);
    EXPECT_NEAR(pixel_at(out, 0, 0)[0], 32768, 2);
    EXPECT_EQ(pixel_at(out, 0, 0)[1], 0);
}

// At alpha 0 the background must come through exactly, without a trace of the stored red, and the
// prepared pixel is opaque.
TEST(EngineBackground, TransparentPixelShowsTheBackground) {
    PrepareSettings settings;
    settings.background = {10, 20, 30};
    const LinearPicture out = prepared(picture_of(1, 1, {{255, 0, 0, 0}}), settings);
    const std::uint8_t background[3] = {10, 20, 30};
    for (int c = 0; c < 3; ++c) EXPECT_EQ(pixel_at(out, 0, 0)[c], linear_from_srgb8(background[c])) << c;
    EXPECT_EQ(pixel_at(out, 0, 0)[3], kLinearFull);
}

TEST(EngineBackground, HalfTransparentRedOverWhiteMixesTheLight) {
    // The default background is white. Red is full in both layers and so stays exactly full, while
    // green and blue get only white's share, 1 - 128 / 255 = 0.498 of the light.
    const LinearPicture out = prepared(picture_of(1, 1, {{255, 0, 0, 128}}), PrepareSettings{});
    EXPECT_EQ(pixel_at(out, 0, 0)[0], kLinearFull);
    // Half white's light is 188 encoded; mixing encoded values gives 127.
    EXPECT_NEAR(encoded255(pixel_at(out, 0, 0)[1]), 187.6, 0.5);
    EXPECT_NEAR(encoded255(pixel_at(out, 0, 0)[2]), 187.6, 0.5);
}

TEST(EngineBackground, WidthPaddedToWholeRecordsWithTheBackground) {
    PrepareSettings settings;
    settings.background = {0, 255, 0};
    const LinearPicture out = prepared(picture_of(70, 2, std::vector<Rgba>(140, Rgba{0, 0, 0, 255})), settings);
    // 70 is padded to 80, the next multiple of 16. Column 69 must still be the picture's black and
    // columns 70 to 79 the green background, which catches a seam that is off by one.
    ASSERT_EQ(out.width, 80);
    ASSERT_EQ(out.height, 2);
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(pixel_at(out, 69, y)[1], 0);
        for (int x = 70; x < 80; ++x) EXPECT_EQ(pixel_at(out, x, y)[1], kLinearFull) << x;
        for (int x = 70; x < 80; ++x) EXPECT_EQ(pixel_at(out, x, y)[0], 0) << x;
    }
}

TEST(EngineTone, TableAsThePagesFormula) {
    struct Case {
        bool invert;
        int brightness;
        int contrast;
    };
    // The cases cover each adjustment alone, both signs of brightness and a mix. Contrast -100
    // makes the slope tan(0) = 0, so all values meet at 127.5; contrast 50 makes it tan(67.5
    // degrees), about 2.41.
    const Case cases[] = {{true, 0, 0}, {false, 20, 0}, {false, -35, 0}, {false, 0, 50}, {false, 0, -100}, {true, 10, -30}};
    std::vector<std::uint16_t> table(kToneTableSize);
    for (const Case& c : cases) {
        ASSERT_TRUE(tone_table(c.invert, c.brightness, c.contrast, table.data()));
        for (const int v : {0, 1, 50, 127, 128, 200, 254, 255}) {
            const double slope = c.contrast == 0 ? 1 : std::tan((c.contrast / 100.0 + 1) * std::atan(1.0));
            // The order matters: invert, then add the brightness, then stretch about the middle,
            // 127.5, and clamp only at the end. Brightness 20 adds 2.55 x 20 = 51.
            const double page = ((c.invert ? 255 - v : v) + 2.55 * c.brightness - 127.5) * slope + 127.5;
            const double expected = std::min(255.0, std::max(0.0, page));
            // The table is indexed by a linear sample and holds linear samples. Near black one
            // 16-bit step is 255 x 12.92 / 65535, about 0.05 of an encoded step, which is why the
            // tolerance cannot be much tighter.
            EXPECT_NEAR(encoded255(table[linear_from_srgb8(static_cast<std::uint8_t>(v))]), expected, 0.06)
                << "value " << v << ", invert " << c.invert << ", brightness " << c.brightness << ", contrast " << c.contrast;
        }
    }
    // Settings that change nothing return false, which tells the caller that there is no table to
    // apply.
    EXPECT_FALSE(tone_table(false, 0, 0, table.data()));
}

TEST(EngineTone, ChangesThePictureNotTheBackground) {
    // A dark grey pixel beside a transparent one, inverted, over white: the
    // pixel light grey, the transparent one and the padding white.
    PrepareSettings settings;
    // Inverting takes 55 to 255 - 55 = 200. The tone has to be applied before the background is
    // mixed in; applied afterwards it would turn the white background and padding black.
    settings.invert = true;
    const LinearPicture out = prepared(picture_of(2, 1, {{55, 55, 55, 255}, {0, 0, 0, 0}}), settings);
    // Within the steps that 55's linear value, rounded to 16 bits, leaves.
    EXPECT_NEAR(pixel_at(out, 0, 0)[0], linear_from_srgb8(200), 4);
    EXPECT_EQ(pixel_at(out, 1, 0)[0], kLinearFull);
    // Column 15 is the last of the padded row.
    EXPECT_EQ(pixel_at(out, 15, 0)[0], kLinearFull);
}

// The limit applies to the padded width, so 32760 is refused although it is itself under 32767.
// 32752 = 2047 x 16 is the widest that passes. The same out and err serve again after the refusal.
TEST(EnginePrepare, DisplayLargerThanATgaIsRefused) {
    const SrgbPicture source = picture_of(1, 1, {{0, 0, 0, 255}});
    PrepareSettings settings;
    settings.height = 1;
    settings.width = 32760;  // padded to 32768
    LinearPicture out;
    std::string err;
    EXPECT_FALSE(prepare_linear(source, settings, &out, &err));
    EXPECT_EQ(err, "the picture would be 32768 x 1: a TGA holds at most 32767 x 32767; give a smaller width and height");
    settings.width = 32752;
    EXPECT_TRUE(prepare_linear(source, settings, &out, &err)) << err;
    EXPECT_EQ(out.width, 32752);
}

TEST(EngineScaling, TurnedPictureAsOneStoredUpright) {
    // Each orientation of a stored picture, at its own size and scaled
    // smooth (shrunk by whole blocks and by the filter alone, and
    // enlarged), against the same
    // pixels stored upright: the reading through the turn moves no pixel.
    std::vector<Rgba> pixels;
    // Every fifth pixel is partly transparent, so the comparison also covers colour weighted by
    // alpha and the mix with the background.
    for (int i = 0; i < 60 * 45; ++i) {
        pixels.push_back({static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(i * 11 + i / 60), static_cast<std::uint8_t>(i / 7),
                          static_cast<std::uint8_t>(i % 5 == 0 ? 90 : 255)});
    }
    for (int exif = 1; exif <= 8; ++exif) {
        const SrgbPicture stored = picture_of(60, 45, pixels, exif);
        const Orientation turn = orientation_of(60, 45, exif, 0, Flip::kNone);
        std::vector<Rgba> turned;
        for (int y = 0; y < turn.height; ++y) {
            // Reading through the same turn in upright row order writes out by hand the picture
            // that the engine should see. It is then stored with orientation 1, so nothing more is
            // turned.
            for (int x = 0; x < turn.width; ++x) turned.push_back(pixels[oriented_pixel(turn, x, y)]);
        }
        const SrgbPicture upright = picture_of(turn.width, turn.height, turned);
        // Width 0 keeps the picture's own size. From 60 or 45 across, 8 shrinks by several whole
        // pixels, 40 by less than two, and 150 enlarges, for which enlarge must be on.
        for (const int width : {0, 8, 40, 150}) {
            PrepareSettings settings;
            settings.width = width;
            settings.enlarge = true;
            const LinearPicture a = prepared(stored, settings);
            const LinearPicture b = prepared(upright, settings);
            ASSERT_EQ(a.width, b.width);
            ASSERT_EQ(a.height, b.height);
            // Counts the padded width and all four channels, so the padding and alpha are compared
            // as well. The asserts on the sizes above keep the index inside both pictures.
            const std::size_t samples = static_cast<std::size_t>(a.width) * a.height * kLinearSamplesPerPixel;
            for (std::size_t i = 0; i < samples; ++i)
                ASSERT_NEAR(a.samples[i], b.samples[i], 1) << "EXIF " << exif << ", width " << width << ", sample " << i;
        }
    }
}

TEST(EnginePrepare, OwnSizeWithoutDitheringGivesTgahexsBytes) {
    // At its own size with the low bits dropped, every byte is what tgahex
    // packs from the same pixel, and the padding is the background's.
    std::vector<Rgba> pixels;
    for (int i = 0; i < 20 * 3; ++i)
        pixels.push_back({static_cast<std::uint8_t>(i * 29), static_cast<std::uint8_t>(i * 71), static_cast<std::uint8_t>(255 - i), 255});
    // With dithering off, a packed pixel depends on its own colour alone, so it can be worked out
    // without its neighbours.
    PrepareSettings settings;
    settings.dither = Dither::kNone;
    settings.background = {0, 255, 96};
    PackedPicture out;
    std::string err;
    ASSERT_TRUE(prepare_picture(picture_of(20, 3, pixels), settings, &out, &err)) << err;
    ASSERT_EQ(out.width, 32);
    ASSERT_EQ(out.height, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 32; ++x) {
            const Rgba p = x < 20 ? pixels[y * 20 + x] : Rgba{0, 255, 96, 255};
            // One byte holds one pixel, with rows 32 bytes apart after padding from 20. pack_pixel
            // is given blue, green, red, the reverse of the order in Rgba.
            EXPECT_EQ(out.bytes[y * 32 + x], pack_pixel(p[2], p[1], p[0])) << x << ", " << y;
        }
    }
}

TEST(EngineCrop, EveryRectangleOfThePictureAsItStandsOnceTurned) {
    // Each crop of each turn of the 3 x 2 labels reads what the whole turned
    // picture holds at the same place.
    for (const int exif : {1, 6, 7}) {
        for (const int rotate : {0, 90, 180, 270}) {
            for (const Flip flip : {Flip::kNone, Flip::kHorizontal, Flip::kVertical}) {
                const Orientation whole = orientation_of(3, 2, exif, rotate, flip);
                const std::vector<int> labels = upright_labels(whole);
                for (int x = 0; x < whole.width; ++x) {
                    for (int y = 0; y < whole.height; ++y) {
                        for (int w = 1; x + w <= whole.width; ++w) {
                            for (int h = 1; y + h <= whole.height; ++h) {
                                // crop_orientation narrows the turn in place, so each rectangle
                                // starts from a fresh copy; a reused one would be cropped twice.
                                Orientation turn = whole;
                                std::string err;
                                ASSERT_TRUE(crop_orientation({true, x, y, w, h}, &turn, &err)) << err;
                                std::vector<int> wanted;
                                for (int j = 0; j < h; ++j) {
                                    // The crop's left and top count in the turned picture, so the
                                    // row stride is whole.width, not the crop's width.
                                    for (int i = 0; i < w; ++i) wanted.push_back(labels[(y + j) * whole.width + x + i]);
                                }
                                EXPECT_EQ(upright_labels(turn), wanted) << exif << ", " << rotate << ", " << w << "x" << h << "+" << x << "+" << y;
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(EngineCrop, RefusesACropWithoutPixelsOrPastThePicture) {
    // With the largest 64-bit values, left + width has no 64-bit result, so the bounds must be
    // decided without relying on that sum. A wrapped, negative sum could pass as being inside.
    constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();
    const std::string past =
        " reaches past the picture, which is 2 x 3 once turned: its left and left + width must be from 0 to 2, its top and "
        "top + height from 0 to 3";
    struct Case {
        Crop crop;
        std::string err;
    };
    // 3x2+0+0 would fit the picture as stored, yet is refused because the bounds are those of the
    // turned 2 x 3. In the messages a negative left brings its own sign, so -1 reads 1x1-1+0.
    const Case cases[] = {
        {{true, 0, 0, 0, 3}, "the crop 0x3+0+0 holds no pixels: its width and height must be at least 1"},
        {{true, 0, 0, 2, -1}, "the crop 2x-1+0+0 holds no pixels: its width and height must be at least 1"},
        {{true, 0, 0, 3, 2}, "the crop 3x2+0+0" + past},
        {{true, 1, 0, 2, 1}, "the crop 2x1+1+0" + past},
        {{true, 0, 1, 1, 3}, "the crop 1x3+0+1" + past},
        {{true, -1, 0, 1, 1}, "the crop 1x1-1+0" + past},
        {{true, kHuge, kHuge, kHuge, kHuge},
         "the crop " + std::to_string(kHuge) + "x" + std::to_string(kHuge) + "+" + std::to_string(kHuge) + "+" + std::to_string(kHuge) + past},
        {{true, 1, 0, kHuge, 1}, "the crop " + std::to_string(kHuge) + "x1+1+0" + past},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        // Stored 3 x 2 on its side: 2 x 3 once turned.
        const SrgbPicture source = labelled_3_by_2(6);
        PrepareSettings settings;
        settings.crop = c.crop;
        LinearPicture out;
        std::string err;
        EXPECT_FALSE(prepare_linear(source, settings, &out, &err));
        EXPECT_EQ(err, c.err);
    }
}

TEST(EngineCrop, TheSizeAndFitTakeTheCroppedPicture) {
    // The right column of the 2 x 3 upright labels, 1 x 3, enlarged to a
    // height of 6: 2 x 6, each label twice over, by the nearest pixel.
    PrepareSettings settings;
    // The crop comes before the size: 1 x 3 at height 6 gives a width of 2, where the whole 2 x 3
    // picture would give 4. Without enlarge, contain would leave the column at 1 x 3 in the middle
    // of the display.
    settings.crop = {true, 1, 0, 1, 3};
    settings.height = 6;
    settings.enlarge = true;
    settings.scaling = Scaling::kNearest;
    const LinearPicture out = prepared(labelled_3_by_2(6), settings);
    ASSERT_EQ(out.width, 16);
    ASSERT_EQ(out.height, 6);
    // The upright rows are 3 0, 4 1 and 5 2, so the right column reads 0, 1, 2. Doubling the
    // height makes y / 2 the source row.
    const int column[] = {0, 1, 2};
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 2; ++x) EXPECT_EQ(pixel_at(out, x, y)[0], linear_from_srgb8(static_cast<std::uint8_t>(column[y / 2]))) << x << ", " << y;
    }
}
