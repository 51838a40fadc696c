// End-to-end tests of tgaprepare's --crop: the real program on a picture,
// against the same program on the part of the picture that the test cuts
// out itself, and its refusals of crops that are malformed or reach past the
// picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "run_program.h"
#include "tga_writer.h"

namespace {

// The picture as tgaprepare stands it: turned clockwise by rotate, then
// flipped ('h' left and right, 'v' top and bottom), written out pixel by
// pixel here, apart from the engine's map.
TestPicture turned(const TestPicture& picture, int rotate, char flip) {
    const bool sideways = rotate == 90 || rotate == 270;
    TestPicture out;
    out.width = sideways ? picture.height : picture.width;
    out.height = sideways ? picture.width : picture.height;
    out.bgra.resize(picture.bgra.size());
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            // Undo the flip, then the turn: the stored pixel under (x, y).
            const int fx = flip == 'h' ? out.width - 1 - x : x;
            const int fy = flip == 'v' ? out.height - 1 - y : y;
            int sx = fx;
            int sy = fy;
            if (rotate == 90) {
                sx = fy;
                sy = picture.height - 1 - fx;
            } else if (rotate == 180) {
                sx = picture.width - 1 - fx;
                sy = picture.height - 1 - fy;
            } else if (rotate == 270) {
                sx = picture.width - 1 - fy;
                sy = fx;
            }
            const std::uint8_t* from = picture.pixel(sx, sy);
            std::copy(from, from + 4, out.pixel(x, y));
        }
    }
    return out;
}

TestPicture cropped(const TestPicture& picture, int x, int y, int width, int height) {
    TestPicture out;
    out.width = width;
    out.height = height;
    out.bgra.resize(static_cast<std::size_t>(width) * height * 4);
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            const std::uint8_t* from = picture.pixel(x + i, y + j);
            std::copy(from, from + 4, out.pixel(i, j));
        }
    }
    return out;
}

struct CropCase {
    const char* name;
    int rotate;
    char flip;  // 'n', 'h' or 'v'
    int x;
    int y;
    int width;
    int height;
    std::vector<std::string> options;  // the rest, the same for both runs
};

void PrintTo(const CropCase& c, std::ostream* out) {
    *out << c.name;
}

class CropOf : public ::testing::TestWithParam<CropCase> {};

// Cropped by tgaprepare, turned and flipped, then fitted: the same bytes as
// the part cut out by the test, fitted by the same options.
TEST_P(CropOf, IsThePictureCutOutFirst) {
    const CropCase& c = GetParam();
    const std::string dir = make_test_directory();
    const TestPicture picture = make_noise_picture(53, 37, 11);
    ASSERT_TRUE(write_bytes(dir + "whole.tga", encode_tga(picture, TgaForm{})));
    const TestPicture part = cropped(turned(picture, c.rotate, c.flip), c.x, c.y, c.width, c.height);
    ASSERT_TRUE(write_bytes(dir + "part.tga", encode_tga(part, TgaForm{})));

    const std::string flip = c.flip == 'h' ? "h" : c.flip == 'v' ? "v" : "none";
    const std::string crop = std::to_string(c.width) + "x" + std::to_string(c.height) + "+" + std::to_string(c.x) + "+" + std::to_string(c.y);
    std::vector<std::string> by_crop = {"--rotate", std::to_string(c.rotate), "--flip", flip, "--crop", crop};
    by_crop.insert(by_crop.end(), c.options.begin(), c.options.end());
    by_crop.insert(by_crop.end(), {dir + "whole.tga", dir + "by-crop.hex"});
    std::vector<std::string> by_hand = c.options;
    by_hand.insert(by_hand.end(), {dir + "part.tga", dir + "by-hand.hex"});

    const ProgramRun cut = run_tgaprepare(by_crop);
    const ProgramRun whole = run_tgaprepare(by_hand);
    EXPECT_EQ(cut.status, 0) << cut.output;
    EXPECT_EQ(whole.status, 0) << whole.output;
    EXPECT_EQ(cut.output, whole.output);
    EXPECT_EQ(cut.errors, "");
    const std::string hex = read_text(dir + "by-crop.hex");
    EXPECT_FALSE(hex.empty());
    EXPECT_EQ(hex, read_text(dir + "by-hand.hex"));
}

const CropCase kCrops[] = {
    {"own_size", 0, 'n', 5, 3, 20, 11, {}},
    {"whole", 0, 'n', 0, 0, 53, 37, {"--dither", "atkinson"}},
    {"one_pixel", 0, 'n', 52, 36, 1, 1, {"--size", "16x16", "--enlarge"}},
    {"turned", 90, 'n', 2, 30, 30, 20, {"--dither", "bayer8"}},
    {"turned_and_flipped", 270, 'v', 0, 7, 37, 40, {"--size", "x24", "--invert", "--contrast", "25"}},
    {"upside_down", 180, 'h', 40, 10, 13, 27, {"--size", "64x48", "--enlarge", "--background", "navy"}},
    {"covered", 90, 'h', 10, 10, 17, 33, {"--size", "32x32", "--fit", "cover", "--dither", "blue-noise"}},
    {"stretched", 0, 'v', 1, 1, 50, 5, {"--size", "48x20", "--fit", "stretch", "--scaling", "nearest"}},
    {"padded", 0, 'n', 3, 4, 10, 9, {"--size", "40x20", "--fit", "none", "--background", "#123456"}},
};

INSTANTIATE_TEST_SUITE_P(Crops, CropOf, ::testing::ValuesIn(kCrops),
                         [](const ::testing::TestParamInfo<CropCase>& info) { return std::string(info.param.name); });

// Malformed crops are usage errors; those reaching past the picture (53 x
// 37, 37 x 53 once turned by 90 degrees) are refused with its size. Nothing
// is written.
TEST(TgaprepareCrop, RefusesMalformedCropsAndCropsPastThePicture) {
    const std::string dir = make_test_directory();
    const std::string input = dir + "in.tga";
    ASSERT_TRUE(write_bytes(input, encode_tga(make_noise_picture(53, 37, 11), TgaForm{})));
    const std::string usage = "usage: tgaprepare [OPTIONS] INPUT OUTPUT.tga|OUTPUT.hex\n";
    const std::string try_help = "Try 'tgaprepare --help'.\n";
    const auto malformed = [&](const std::string& crop) {
        return usage + "tgaprepare: invalid argument '" + crop +
               "' for '--crop': give WIDTHxHEIGHT+LEFT+TOP, in pixels of the picture once turned, from its top-left corner: the width and "
               "height from 1, the left and top from 0\n" +
               try_help;
    };
    const auto past = [&](const std::string& crop, int width, int height) {
        const std::string w = std::to_string(width);
        const std::string h = std::to_string(height);
        return "couldn't prepare picture " + input + "\nthe crop " + crop + " reaches past the picture, which is " + w + " x " + h +
               " once turned: its left and left + width must be from 0 to " + w + ", its top and top + height from 0 to " + h + "\n";
    };
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
        int status;
    };
    const Case cases[] = {
        {{"--crop", "10x10"}, malformed("10x10"), 2},
        {{"--crop", "0x10+0+0"}, malformed("0x10+0+0"), 2},
        {{"--crop", "10x10-5+0"}, malformed("10x10-5+0"), 2},
        {{"--crop=10x10+0+0+0"}, malformed("10x10+0+0+0"), 2},
        {{"--crop", "50%x50%+0+0"}, malformed("50%x50%+0+0"), 2},
        {{"--crop", "54x37+0+0"}, past("54x37+0+0", 53, 37), 1},
        {{"--crop", "53x1+0+37"}, past("53x1+0+37", 53, 37), 1},
        {{"--crop", "1x1+2147483647+0"}, past("1x1+2147483647+0", 53, 37), 1},
        {{"--rotate", "90", "--crop", "53x37+0+0"}, past("53x37+0+0", 37, 53), 1},
        {{"--crop", "2147483647x2147483647+2147483647+2147483647"}, past("2147483647x2147483647+2147483647+2147483647", 53, 37), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {input, dir + "new.hex"});
        const ProgramRun run = run_tgaprepare(arguments);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.errors, "");
        EXPECT_FALSE(file_exists(dir + "new.hex"));
    }
}

}  // namespace
