// The reduction to 3-2-3, judged as the eye sees it (tests/support's
// colour_quality): every kind of dithering comes closer to the picture than
// the nearest level or tgahex's truncation, Floyd-Steinberg keeps the
// brightness, exact levels stay, no pixel leaves its own bracket, and
// against ImageMagick's dithering where it is installed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "colour_quality.h"
#include "engine/linear_picture.h"
#include "engine/reduce.h"
#include "formats/packed_pixel.h"
#include "run_program.h"

namespace {

// An 8-bit sRGB picture, red, green, blue, top row first.
struct RgbPicture {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

struct Kind {
    const char* name;
    Dither dither;
};

const Kind kKinds[] = {{"floyd-steinberg", Dither::kFloydSteinberg},
                       {"sierra-lite", Dither::kSierraLite},
                       {"atkinson", Dither::kAtkinson},
                       {"bayer4", Dither::kBayer4},
                       {"bayer8", Dither::kBayer8},
                       {"blue-noise", Dither::kBlueNoise},
                       {"nearest", Dither::kNearest},
                       {"none", Dither::kNone}};
constexpr int kDitheringKinds = 6;  // the first six; nearest and none are the baselines

template <typename Colour>
RgbPicture make_picture(const std::string& name, int width, int height, Colour colour) {
    RgbPicture picture{name, width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) colour(x, y, &picture.rgb[(static_cast<std::size_t>(y) * width + x) * 3]);
    }
    return picture;
}

std::uint8_t byte_of(double value) {
    return static_cast<std::uint8_t>(std::lround(std::fmin(std::fmax(value, 0.0), 255.0)));
}

// Smooth value noise, four octaves a channel, from a seeded generator: soft
// shapes with fine detail over them, as a photo has.
RgbPicture plasma(int width, int height, std::uint32_t seed) {
    constexpr int kGrid = 33;
    std::vector<double> grid(3 * 4 * kGrid * kGrid);
    for (double& value : grid) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        value = (seed % 1000) / 1000.0;
    }
    return make_picture("plasma", width, height, [&](int x, int y, std::uint8_t* rgb) {
        for (int c = 0; c < 3; ++c) {
            double value = 0;
            double amplitude = 0.5;
            for (int octave = 0; octave < 4; ++octave, amplitude /= 2) {
                const int cells = 4 << octave;
                const double u = static_cast<double>(x) * cells / width;
                const double v = static_cast<double>(y) * cells / height;
                const int i = static_cast<int>(u);
                const int j = static_cast<int>(v);
                const double s = (u - i) * (u - i) * (3 - 2 * (u - i));
                const double t = (v - j) * (v - j) * (3 - 2 * (v - j));
                const double* g = &grid[(c * 4 + octave) * kGrid * kGrid];
                const double top = g[j * kGrid + i] * (1 - s) + g[j * kGrid + i + 1] * s;
                const double bottom = g[(j + 1) * kGrid + i] * (1 - s) + g[(j + 1) * kGrid + i + 1] * s;
                value += amplitude * (top * (1 - t) + bottom * t);
            }
            rgb[c] = byte_of(value * 1.4 * 255 - 40);
        }
    });
}

std::vector<RgbPicture> test_pictures() {
    const auto flat = [](const char* name, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return make_picture(name, 64, 64, [=](int, int, std::uint8_t* rgb) { rgb[0] = r, rgb[1] = g, rgb[2] = b; });
    };
    return {
        make_picture("grey_ramp_across", 256, 48, [](int x, int, std::uint8_t* rgb) { rgb[0] = rgb[1] = rgb[2] = static_cast<std::uint8_t>(x); }),
        make_picture(
            "colour_ramp_down", 48, 256,
            [](int, int y, std::uint8_t* rgb) { rgb[0] = static_cast<std::uint8_t>(y), rgb[1] = static_cast<std::uint8_t>(255 - y), rgb[2] = 200; }),
        make_picture("two_way_gradient", 160, 160,
                     [](int x, int y, std::uint8_t* rgb) {
                         rgb[0] = byte_of(x * 255.0 / 159), rgb[1] = byte_of((x + y) * 255.0 / 318), rgb[2] = byte_of(y * 255.0 / 159);
                     }),
        // Hue round the circle across, from full colour at the top to grey at
        // the bottom.
        make_picture("hue_ramp", 240, 96,
                     [](int x, int y, std::uint8_t* rgb) {
                         for (int c = 0; c < 3; ++c) {
                             const double hue = std::cos((x / 240.0 - c / 3.0) * 2 * 3.14159265358979);
                             rgb[c] = byte_of(128 + 127 * hue * (1 - y / 96.0));
                         }
                     }),
        plasma(192, 192, 20240613),
        flat("flat_grey_128", 128, 128, 128),
        flat("flat_grey_100", 100, 100, 100),
        flat("flat_grey_190", 190, 190, 190),
    };
}

LinearPicture linear_of(const RgbPicture& picture) {
    LinearPicture linear;
    std::string err;
    EXPECT_TRUE(linear_picture_allocate(picture.width, picture.height, &linear, &err)) << err;
    const std::size_t pixels = static_cast<std::size_t>(picture.width) * picture.height;
    for (std::size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < 3; ++c) linear.samples[i * 4 + c] = linear_from_srgb8(picture.rgb[i * 3 + c]);
        linear.samples[i * 4 + 3] = kLinearFull;
    }
    return linear;
}

std::vector<std::uint8_t> reduced(const RgbPicture& picture, Dither kind) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(picture.width) * picture.height);
    std::string err;
    EXPECT_TRUE(reduce_to_323(linear_of(picture), kind, bytes.data(), &err)) << err;
    return bytes;
}

// The bytes as hexpreview shows them.
std::vector<std::uint8_t> widened(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> rgb(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) unpack_pixel(bytes[i], &rgb[i * 3 + 2], &rgb[i * 3 + 1], &rgb[i * 3]);
    return rgb;
}

ColourQuality quality_of(const RgbPicture& picture, Dither kind) {
    return colour_quality(picture.rgb, widened(reduced(picture, kind)), picture.width, picture.height);
}

TEST(DitherQuality, EveryDitheringComesCloserThanTheNearestLevelOrTruncation) {
    for (const RgbPicture& picture : test_pictures()) {
        double distance[8];
        for (int k = 0; k < 8; ++k) {
            const ColourQuality quality = quality_of(picture, kKinds[k].dither);
            distance[k] = quality.distance;
            std::printf("%-18s %-16s distance %6.3f  luminance %+7.3f %%\n", picture.name.c_str(), kKinds[k].name, quality.distance,
                        quality.luminance_change * 100);
        }
        for (int k = 0; k < kDitheringKinds; ++k) {
            EXPECT_LT(distance[k], distance[6]) << picture.name << ": " << kKinds[k].name << " against nearest";
            EXPECT_LT(distance[k], distance[7]) << picture.name << ": " << kKinds[k].name << " against none";
        }
    }
}

// Spread in linear light, the error keeps the light that the eye adds up.
TEST(DitherQuality, FloydSteinbergKeepsTheMeanLuminance) {
    for (const RgbPicture& picture : test_pictures()) {
        EXPECT_LT(std::fabs(quality_of(picture, Dither::kFloydSteinberg).luminance_change), 0.005) << picture.name;
    }
}

TEST(DitherQuality, AFlatLevelStaysThatLevelForEveryKind) {
    for (int packed = 0; packed < 256; ++packed) {
        std::uint8_t blue = 0, green = 0, red = 0;
        unpack_pixel(static_cast<std::uint8_t>(packed), &blue, &green, &red);
        const RgbPicture picture = make_picture("level", 70, 9, [&](int, int, std::uint8_t* rgb) { rgb[0] = red, rgb[1] = green, rgb[2] = blue; });
        for (const Kind& kind : kKinds) {
            EXPECT_EQ(reduced(picture, kind.dither), std::vector<std::uint8_t>(70 * 9, static_cast<std::uint8_t>(packed)))
                << kind.name << " on byte " << packed;
        }
    }
}

// The edges of the rows of carried error: pictures of no pixel, one pixel,
// one column and one row (run under the sanitizers, an overrun shows). A
// picture of one pixel carries no error, so every error diffusion gives the
// nearest level there.
TEST(DitherQuality, PicturesOfFewPixels) {
    const struct {
        int width;
        int height;
    } sizes[] = {{0, 0}, {0, 5}, {5, 0}, {1, 1}, {1, 9}, {9, 1}, {2, 2}};
    for (const auto& size : sizes) {
        const RgbPicture picture = make_picture("few", size.width, size.height, [](int x, int y, std::uint8_t* rgb) {
            rgb[0] = static_cast<std::uint8_t>(40 + 50 * x), rgb[1] = static_cast<std::uint8_t>(200 - 30 * y), rgb[2] = 128;
        });
        for (const Kind& kind : kKinds) {
            const std::vector<std::uint8_t> bytes = reduced(picture, kind.dither);
            const bool diffusing = kind.dither == Dither::kFloydSteinberg || kind.dither == Dither::kSierraLite || kind.dither == Dither::kAtkinson;
            if (diffusing && size.width == 1 && size.height == 1) {
                EXPECT_EQ(bytes, reduced(picture, Dither::kNearest)) << kind.name;
            }
        }
    }
}

// Every value of every channel, in every pairing that the picture holds.
TEST(DitherQuality, NoneIsTgahexsTruncation) {
    const RgbPicture picture = make_picture("every_value", 256, 256, [](int x, int y, std::uint8_t* rgb) {
        rgb[0] = static_cast<std::uint8_t>(x), rgb[1] = static_cast<std::uint8_t>(y), rgb[2] = static_cast<std::uint8_t>(x * 7 + y);
    });
    const std::vector<std::uint8_t> bytes = reduced(picture, Dither::kNone);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        ASSERT_EQ(bytes[i], pack_pixel(picture.rgb[i * 3 + 2], picture.rgb[i * 3 + 1], picture.rgb[i * 3])) << "pixel " << i;
    }
}

// The 8-bit values that a channel of bits widens to, as hexpreview widens.
std::vector<int> widened_levels(int bits) {
    std::vector<int> levels;
    for (int k = 0; k < (1 << bits); ++k) levels.push_back(bits == 3 ? (k * 255 + 3) / 7 : k * 85);
    return levels;
}

// A picture of hard edges: 6 x 6 blocks of colours from a seeded generator,
// mostly full or empty channels, where the error carried over an edge is at
// its largest.
RgbPicture hard_edges() {
    return make_picture("hard_edges", 96, 96, [](int x, int y, std::uint8_t* rgb) {
        std::uint32_t seed = static_cast<std::uint32_t>((x / 6) * 977 + (y / 6) * 131 + 7);
        for (int c = 0; c < 3; ++c) {
            seed = seed * 1664525 + 1013904223;
            const int pick = (seed >> 24) % 4;
            rgb[c] = static_cast<std::uint8_t>(pick == 0 ? 0 : pick == 1 ? 255 : pick == 2 ? 1 : (seed >> 8) & 0xFF);
        }
    });
}

// The level that a pixel's channel takes is one of the two around its own
// value: no level lies between the two.
TEST(DitherQuality, NoPixelLeavesItsOwnBracket) {
    const std::vector<int> levels[2] = {widened_levels(3), widened_levels(2)};
    std::vector<RgbPicture> pictures = test_pictures();
    pictures.push_back(hard_edges());
    for (const RgbPicture& picture : pictures) {
        for (const Kind& kind : kKinds) {
            const std::vector<std::uint8_t> shown = widened(reduced(picture, kind.dither));
            int wild = 0;
            for (std::size_t i = 0; i < shown.size(); ++i) {
                const int low = std::min(picture.rgb[i], shown[i]);
                const int high = std::max(picture.rgb[i], shown[i]);
                for (const int level : levels[i % 3 == 1]) wild += low < level && level < high;
            }
            EXPECT_EQ(wild, 0) << picture.name << ", " << kind.name;
        }
    }
}

// Over one tile of its table, a flat value v between levels a < b takes b
// at the share (v - a) / (b - a) of the pixels, to one pixel.
TEST(DitherQuality, OrderedDitheringTakesTheUpperLevelAtTheValuesShare) {
    const struct {
        Dither dither;
        int side;
    } tables[] = {{Dither::kBayer4, 4}, {Dither::kBayer8, 8}, {Dither::kBlueNoise, 64}};
    const std::vector<int> levels = widened_levels(3);
    for (const auto& table : tables) {
        for (const int value : {1, 700, 5000, 12345, 30000, 47000, 65000, 65534}) {
            LinearPicture picture;
            std::string err;
            ASSERT_TRUE(linear_picture_allocate(table.side, table.side, &picture, &err)) << err;
            for (int i = 0; i < table.side * table.side * 4; ++i) picture.samples[i] = static_cast<std::uint16_t>(value);
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(table.side) * table.side);
            ASSERT_TRUE(reduce_to_323(picture, table.dither, bytes.data(), &err)) << err;
            int k = 0;
            while (linear_from_srgb8(static_cast<std::uint8_t>(levels[k + 1])) <= value) ++k;
            const double lower = linear_from_srgb8(static_cast<std::uint8_t>(levels[k]));
            const double upper = linear_from_srgb8(static_cast<std::uint8_t>(levels[k + 1]));
            int ups = 0;
            for (const std::uint8_t byte : bytes) {
                ASSERT_TRUE((byte & 7) == k || (byte & 7) == k + 1) << "value " << value;
                ups += (byte & 7) == k + 1;
            }
            EXPECT_NEAR(ups, (value - lower) / (upper - lower) * table.side * table.side, 1.0) << "side " << table.side << ", value " << value;
        }
    }
}

bool imagemagick_installed() {
    const ProgramRun run = run_shell("convert -version");
    return run.status == 0 && run.output.find("ImageMagick") != std::string::npos;
}

// A binary PPM (P6, maxval 255) as ImageMagick writes it.
bool read_ppm(const std::string& path, RgbPicture* picture) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    int maxval = 0;
    const bool header = std::fscanf(file, "P6 %d %d %d", &picture->width, &picture->height, &maxval) == 3 && maxval == 255 && std::fgetc(file) != EOF;
    bool read = false;
    if (header && picture->width > 0 && picture->height > 0 && picture->width <= 4096 && picture->height <= 4096) {
        picture->rgb.resize(static_cast<std::size_t>(picture->width) * picture->height * 3);
        read = std::fread(picture->rgb.data(), 1, picture->rgb.size(), file) == picture->rgb.size();
    }
    std::fclose(file);
    return read;
}

// ImageMagick's documented dithering (-dither FloydSteinberg -remap
// palette-323.png, on the sRGB numbers) against the engine's, on its own
// built-in pictures: the engine at most half as far from each.
TEST(DitherQuality, FloydSteinbergInLinearLightHalvesImageMagicksDistance) {
    if (!imagemagick_installed()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const std::string dir = make_test_directory();
    const std::string palette = shell_quote(std::string(TGAHEX_SOURCE_DIR) + "/examples/palette-323.png");
    const struct {
        const char* name;
        const char* source;
    } sources[] = {
        {"rose", "rose:"},
        {"logo", "logo: -resize 320x240"},
        {"plasma", "-size 256x256 -seed 7 plasma:"},
        {"gradient", "-size 64x256 gradient:"},
        {"colour_gradient", "-size 256x64 gradient:navy-orange -rotate 90"},
    };
    for (const auto& source : sources) {
        const std::string in = dir + source.name + ".ppm";
        const std::string out = dir + source.name + "-imagemagick.ppm";
        ASSERT_EQ(run_shell("convert " + std::string(source.source) + " -depth 8 ppm:" + shell_quote(in)).status, 0) << source.name;
        ASSERT_EQ(run_shell("convert " + shell_quote(in) + " -dither FloydSteinberg -remap " + palette + " -depth 8 ppm:" + shell_quote(out)).status,
                  0);
        RgbPicture picture;
        RgbPicture theirs;
        ASSERT_TRUE(read_ppm(in, &picture)) << in;
        ASSERT_TRUE(read_ppm(out, &theirs)) << out;
        ASSERT_EQ(theirs.rgb.size(), picture.rgb.size());
        const ColourQuality imagemagick = colour_quality(picture.rgb, theirs.rgb, picture.width, picture.height);
        const ColourQuality engine = quality_of(picture, Dither::kFloydSteinberg);
        std::printf("%-16s %dx%d  imagemagick %6.3f (%+.2f %%)  engine %6.3f (%+.2f %%)\n", source.name, picture.width, picture.height,
                    imagemagick.distance, imagemagick.luminance_change * 100, engine.distance, engine.luminance_change * 100);
        EXPECT_LE(engine.distance, imagemagick.distance / 2) << source.name;
        EXPECT_LT(std::fabs(engine.luminance_change), 0.005) << source.name;
    }
}

}  // namespace
