// The recipes of docs/making-the-tga.md for making a TGA from a PNG, run
// with the tools they name wherever those are installed: each must bring the
// picture into memory the right way up and in the right colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "run_program.h"
#include "tga_writer.h"

namespace {

constexpr int kSourceWidth = 32;
constexpr int kSourceHeight = 8;

// The source's bytes: a ramp, with red, green, blue and yellow corners so
// that a flip, a mirror or swapped channels all show.
std::vector<std::uint8_t> source_bytes() {
    std::vector<std::uint8_t> bytes(kSourceWidth * kSourceHeight);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    bytes.front() = 0xE0;                       // top left: red
    bytes[kSourceWidth - 1] = 0x18;             // top right: green
    bytes[bytes.size() - kSourceWidth] = 0x07;  // bottom left: blue
    bytes.back() = 0xF8;                        // bottom right: yellow
    return bytes;
}

std::vector<std::uint8_t> upside_down(std::vector<std::uint8_t> bytes) {
    std::vector<std::uint8_t> flipped;
    for (int row = kSourceHeight - 1; row >= 0; --row) {
        flipped.insert(flipped.end(), bytes.begin() + row * kSourceWidth, bytes.begin() + (row + 1) * kSourceWidth);
    }
    return flipped;
}

// The source PNG and a top-first TGA of it, made by hexpreview, and a
// bottom-first TGA made by the fixture writer: their colours are 3-2-3
// colours, which pack back to the very bytes.
std::string write_source_png(const std::string& dir) {
    const TestPicture picture = picture_of_packed_bytes(source_bytes(), kSourceWidth);
    EXPECT_TRUE(write_text(dir + "source.hex", reference_hex(picture)));
    EXPECT_EQ(run_hexpreview({dir + "source.hex", std::to_string(kSourceWidth), dir + "source.png"}).status, 0);
    EXPECT_EQ(run_hexpreview({dir + "source.hex", std::to_string(kSourceWidth), dir + "source.tga"}).status, 0);
    EXPECT_TRUE(write_bytes(dir + "bottom-first.tga", encode_tga(picture, TgaForm{})));
    return dir + "source.png";
}

struct Recipe {
    const char* name;
    const char* tool;    // a command that must be installed
    std::string script;  // makes out.tga from source.png, in the test's directory
    bool upside_down;    // what the recipe is known to give
};

TEST(Recipes, EachToolGivesThePictureTheRightWayUp) {
    const std::string dir = make_test_directory();
    const std::string source = shell_quote(write_source_png(dir));
    const std::string out = shell_quote(dir + "out.tga");
    const Recipe recipes[] = {
        {"imagemagick_top_left", "convert", "convert " + source + " -orient TopLeft " + out, false},
        // ImageMagick 6 stores the rows top first but marks them bottom
        // first, so the picture lands upside down: the guide warns of it.
        {"imagemagick_plain", "convert", "convert " + source + " " + out, true},
        // It also keeps a bottom-first TGA's rows in stored order: the guide
        // says to start from the PNG.
        {"imagemagick_from_bottom_first_tga", "convert", "convert " + shell_quote(dir + "bottom-first.tga") + " -orient TopLeft " + out, true},
        // hexpreview's TGA is stored top first, which it reads as it is.
        {"imagemagick_from_tga_preview", "convert", "convert " + shell_quote(dir + "source.tga") + " -orient TopLeft " + out, false},
        {"pillow", "python3",
         "/usr/bin/python3 -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).convert(\"RGB\").save(sys.argv[2])' " + source + " " + out,
         false},
        {"netpbm", "pamtotga", "pngtopam " + source + " | pamtotga > " + out, false},
    };
    int ran = 0;
    for (const Recipe& recipe : recipes) {
        SCOPED_TRACE(recipe.name);
        if (!command_installed(recipe.tool) || (std::string(recipe.tool) == "python3" && !pillow_installed())) continue;
        ++ran;
        ASSERT_EQ(run_shell(recipe.script).status, 0);
        ASSERT_EQ(run_tgahex({dir + "out.tga", dir + "out.hex"}).status, 0);
        const std::vector<std::uint8_t> expected = recipe.upside_down ? upside_down(source_bytes()) : source_bytes();
        EXPECT_EQ(read_text(dir + "out.hex"), reference_hex(picture_of_packed_bytes(expected, kSourceWidth)))
            << (recipe.upside_down ? "ImageMagick now keeps TGA rows the right way up: the guide's warning is out of date"
                                   : "the recipe does not give the source picture");
    }
    if (ran < 6) GTEST_SKIP() << ran << " of 6 recipes ran: ImageMagick, Pillow or netpbm is not installed";
}

// netpbm writes a grey picture's colour map with 8-bit entries, each a grey
// level; they convert like the grey they stand for.
TEST(Recipes, NetpbmGreyColourMaps) {
    if (!command_installed("pamtotga")) GTEST_SKIP() << "netpbm is not installed";
    const std::string dir = make_test_directory();
    TestPicture grey;
    grey.width = 32;
    grey.height = 3;
    std::string pgm = "P5\n32 3\n255\n";
    for (int i = 0; i < grey.width * grey.height; ++i) {
        const std::uint8_t level = static_cast<std::uint8_t>(i * 11);
        pgm += static_cast<char>(level);
        grey.bgra.insert(grey.bgra.end(), {level, level, level, 0xFF});
    }
    ASSERT_TRUE(write_text(dir + "grey.pgm", pgm));
    ASSERT_EQ(run_shell("pamtotga -cmap " + shell_quote(dir + "grey.pgm") + " > " + shell_quote(dir + "grey.tga")).status, 0);
    const std::string tga = read_text(dir + "grey.tga");
    ASSERT_GE(tga.size(), 18u);
    EXPECT_EQ(tga[7], 8) << "pamtotga -cmap no longer writes 8-bit map entries";
    ASSERT_EQ(run_tgahex({dir + "grey.tga", dir + "grey.hex"}).status, 0);
    EXPECT_EQ(read_text(dir + "grey.hex"), reference_hex(grey));
}

// Error diffusion (or the nearest colour) against the palette gives a TGA of
// 3-2-3 colours only, which memory then shows exactly.
TEST(Recipes, RemappingToThePaletteGivesColoursThatMemoryShows) {
    if (!command_installed("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    const std::string dir = make_test_directory();
    const std::string palette = shell_quote(std::string(TGAHEX_SOURCE_DIR) + "/examples/palette-323.png");
    const std::string card = shell_quote(std::string(TGAHEX_SOURCE_DIR) + "/docs/test-card-before.png");
    std::set<std::vector<std::uint8_t>> palette_colours;
    for (int value = 0; value < 256; ++value) {
        const TestPicture one = picture_of_packed_bytes({static_cast<std::uint8_t>(value)}, 1);
        palette_colours.insert({one.bgra[2], one.bgra[1], one.bgra[0]});
    }
    for (const char* dither : {"-dither FloydSteinberg", "+dither"}) {
        SCOPED_TRACE(dither);
        const std::string tga = shell_quote(dir + "remapped.tga");
        ASSERT_EQ(run_shell("convert " + card + " " + dither + " -remap " + palette + " -type TrueColor -orient TopLeft " + tga).status, 0);
        ASSERT_EQ(run_tgahex({dir + "remapped.tga", dir + "remapped.hex"}).status, 0);
        ASSERT_EQ(run_hexpreview({dir + "remapped.hex", "256", dir + "shown.tga"}).status, 0);
        // -auto-orient: ImageMagick 6 keeps a TGA's rows in stored order.
        ASSERT_EQ(run_shell("convert " + tga + " -auto-orient -depth 8 rgb:" + shell_quote(dir + "remapped.rgb")).status, 0);
        ASSERT_EQ(run_shell("convert " + shell_quote(dir + "shown.tga") + " -auto-orient -depth 8 rgb:" + shell_quote(dir + "shown.rgb")).status, 0);
        const std::string remapped = read_text(dir + "remapped.rgb");
        ASSERT_EQ(remapped.size(), 256u * 192 * 3);
        EXPECT_TRUE(remapped == read_text(dir + "shown.rgb")) << "hexpreview shows another picture than the remapped TGA";
        std::size_t outside = 0;
        for (std::size_t i = 0; i < remapped.size(); i += 3) {
            const std::vector<std::uint8_t> rgb(remapped.begin() + static_cast<long>(i), remapped.begin() + static_cast<long>(i) + 3);
            if (palette_colours.count(rgb) == 0) ++outside;
        }
        EXPECT_EQ(outside, 0u) << "pixels that are not 3-2-3 colours";
    }
}

// The committed pictures are what the project's tools make: the palette of
// the 256 byte values, and the sample picture as memory shows it.
TEST(Recipes, TheCommittedPicturesAreWhatTheToolsMake) {
    const std::string dir = make_test_directory();
    const std::string source = std::string(TGAHEX_SOURCE_DIR) + "/";
    std::vector<std::uint8_t> bytes(256);
    for (int value = 0; value < 256; ++value) bytes[static_cast<std::size_t>(value)] = static_cast<std::uint8_t>(value);
    EXPECT_EQ(read_text(source + "examples/palette-323.hex"), reference_hex(picture_of_packed_bytes(bytes, 16)));
    ASSERT_EQ(run_hexpreview({source + "examples/palette-323.hex", "16", dir + "palette-323.png"}).status, 0);
    EXPECT_TRUE(read_text(dir + "palette-323.png") == read_text(source + "examples/palette-323.png"))
        << "examples/palette-323.png is not what hexpreview makes of examples/palette-323.hex";

    ASSERT_EQ(run_tgahex({source + "examples/test-card.tga", dir + "plain.hex"}).status, 0);
    ASSERT_EQ(run_hexpreview({dir + "plain.hex", "256", dir + "plain.png"}).status, 0);
    EXPECT_TRUE(read_text(dir + "plain.png") == read_text(source + "docs/test-card-after.png"))
        << "docs/test-card-after.png is not the sample picture's preview";
}

// ---------------------------------------------------------------------------
// The complete recipe of "Making the TGA", ImageMagick 6's and Pillow's, on
// pictures made from ImageMagick's built-in ones: each must reach memory
// upright, at the display's size, without hidden colours.

namespace complete {

// A small display, so that the pictures stay small and the tests fast; its
// width is a multiple of 16.
constexpr int kDisplayWidth = 80;
constexpr int kDisplayHeight = 48;
const std::string kDisplay = "80x48";
// A 3-2-3 colour, which dithering keeps as it is, and its byte.
const std::string kBackground = "#000092";
constexpr std::uint8_t kBackgroundByte = 0x04;
// The colour stored under the logo's transparent pixels.
constexpr std::uint8_t kMagentaByte = 0xE7;
// rose: is 70 x 46, so it fits the display as it is and lands centred; its
// top-left 10 x 10 pixels are marked green.
constexpr int kRoseLeft = 5;
constexpr int kRoseTop = 1;
constexpr int kRoseWidth = 70;
constexpr int kRoseHeight = 46;
constexpr int kMarkSize = 10;

std::string quoted(const std::string& dir, const std::string& name) {
    return shell_quote(dir + name);
}

// An EXIF APP1 segment that holds one tag, the orientation: 6, "turn 90
// degrees clockwise to show".
std::string exif_orientation_segment() {
    const std::string payload = std::string("Exif\0\0", 6) + std::string("MM\0\x2A\0\0\0\x08", 8) + std::string("\0\x01", 2) +
                                std::string("\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 12) + std::string(4, '\0');
    const std::size_t length = payload.size() + 2;
    return std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + payload;
}

// The output of a shell command, which must succeed.
std::string shell_output(const std::string& script) {
    const ProgramRun run = run_shell(script);
    EXPECT_EQ(run.status, 0) << script << "\n" << run.errors;
    return run.output;
}

struct Source {
    const char* file;
    bool from_rose;  // the marked rose, in some form
    bool colour;     // the mark is green in it
};

const Source kSources[] = {
    {"rose.png", true, true}, {"logo.png", false, true}, {"rotated.jpg", true, true}, {"cmyk.jpg", true, true}, {"grey16.png", true, false},
};

// Makes the sources, and checks that each has what it is there for.
void make_sources(const std::string& dir) {
    shell_output("cd " + shell_quote(dir) + " && convert rose: -fill '#00FF00' -draw 'rectangle 0,0 9,9' -alpha off rose.png" +
                 " && convert logo: -resize 128x96 -fuzz 8% -fill magenta -opaque white -transparent magenta logo.png" +
                 " && convert rose.png -rotate -90 sideways.jpg && convert rose.png -colorspace CMYK cmyk.jpg" +
                 " && convert rose.png -colorspace Gray -depth 16 grey16.png");
    const std::string sideways = read_text(dir + "sideways.jpg");
    ASSERT_TRUE(write_text(dir + "rotated.jpg", sideways.substr(0, 2) + exif_orientation_segment() + sideways.substr(2)));

    EXPECT_EQ(shell_output("identify -format '%w %h %[orientation]' " + quoted(dir, "rotated.jpg")), "46 70 RightTop");
    EXPECT_EQ(shell_output("identify -format '%[colorspace]' " + quoted(dir, "cmyk.jpg")), "CMYK");
    EXPECT_EQ(shell_output("identify -format '%[colorspace] %z %[channels]' " + quoted(dir, "grey16.png")), "Gray 16 gray");
    const std::string hidden = shell_output("convert " + quoted(dir, "logo.png") + " -alpha off -depth 8 rgb:-");
    std::size_t magenta = 0;
    for (std::size_t i = 0; i + 2 < hidden.size(); i += 3) {
        if (hidden.compare(i, 3, "\xFF\x00\xFF", 3) == 0) ++magenta;
    }
    EXPECT_GT(magenta, hidden.size() / 3 / 2) << "the logo hides no colour under its transparent pixels";
}

// The 3-2-3 bytes of a width x height RGB picture, dropping the low bits as
// tgahex does.
std::vector<std::uint8_t> packed_rgb(const std::string& rgb) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        const auto channel = [&](std::size_t at) { return static_cast<std::uint8_t>(rgb[i + at]); };
        bytes.push_back(static_cast<std::uint8_t>((channel(0) & 0xE0) | ((channel(1) & 0xC0) >> 3) | (channel(2) >> 5)));
    }
    return bytes;
}

struct Rgb {
    double red, green, blue;  // 0 to 1
};

// The mean colour of a block of the display, as memory shows it.
Rgb mean_colour(const std::vector<std::uint8_t>& memory, int left, int top, int size) {
    Rgb sum{0, 0, 0};
    const TestPicture shown = picture_of_packed_bytes(memory, kDisplayWidth);
    for (int y = top; y < top + size; ++y) {
        for (int x = left; x < left + size; ++x) {
            const std::uint8_t* bgra = shown.pixel(x, y);
            sum.red += bgra[2] / 255.0;
            sum.green += bgra[1] / 255.0;
            sum.blue += bgra[0] / 255.0;
        }
    }
    const double count = static_cast<double>(size) * size;
    return {sum.red / count, sum.green / count, sum.blue / count};
}

double luma(const Rgb& c) {
    return 0.299 * c.red + 0.587 * c.green + 0.114 * c.blue;
}

// How far two pictures of the display lie apart: the mean difference of
// brightness over blocks of 4 x 4 pixels (which averages dithering's noise
// away), 0 to 1. shown_flipped compares the first upside down.
constexpr int kBlock = 4;
double brightness_distance(const std::vector<std::uint8_t>& shown, const std::vector<std::uint8_t>& reference, bool shown_flipped) {
    double sum = 0;
    int blocks = 0;
    for (int y = 0; y < kDisplayHeight; y += kBlock) {
        for (int x = 0; x < kDisplayWidth; x += kBlock) {
            const int shown_y = shown_flipped ? kDisplayHeight - kBlock - y : y;
            sum += std::abs(luma(mean_colour(shown, x, shown_y, kBlock)) - luma(mean_colour(reference, x, y, kBlock)));
            ++blocks;
        }
    }
    return sum / blocks;
}

bool is_green(const Rgb& c) {
    return c.green > 0.65 && c.red < 0.3 && c.blue < 0.3;
}

std::string im6_steps(const std::string& source, bool dither) {
    const std::string palette = shell_quote(std::string(TGAHEX_SOURCE_DIR) + "/examples/palette-323.png");
    return "convert " + source + " -auto-orient -colorspace sRGB -background '" + kBackground + "' -alpha remove -alpha off -resize '" + kDisplay +
           ">' -gravity center -extent " + kDisplay + (dither ? " -dither FloydSteinberg -remap " + palette : "");
}

struct CompleteRecipe {
    const char* name;
    bool pillow;
    bool dither;
};

// Names the recipe in the test's listing, in place of its bytes.
void PrintTo(const CompleteRecipe& recipe, std::ostream* out) {
    *out << recipe.name;
}

const CompleteRecipe kCompleteRecipes[] = {
    {"imagemagick6", false, false},
    {"imagemagick6_dithered", false, true},
    {"pillow", true, false},
    {"pillow_dithered", true, true},
};

// The Pillow program of docs/making-the-tga.md, as it stands there.
std::string pillow_program() {
    const std::string guide = read_text(std::string(TGAHEX_SOURCE_DIR) + "/docs/making-the-tga.md");
    const std::string start = "```python\n# make-tga.py";
    const std::size_t begin = guide.find(start);
    if (begin == std::string::npos) return "";
    const std::size_t code = begin + std::string("```python\n").size();
    const std::size_t end = guide.find("\n```", code);
    return end == std::string::npos ? "" : guide.substr(code, end - code + 1);
}

}  // namespace complete

// One recipe a test, so that they run side by side.
class CompleteRecipeTest : public ::testing::TestWithParam<complete::CompleteRecipe> {};

TEST_P(CompleteRecipeTest, BringsRealPicturesIntoMemory) {
    using namespace complete;
    const CompleteRecipe& recipe = GetParam();
    if (!command_installed("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    if (recipe.pillow && !pillow_installed()) GTEST_SKIP() << "Debian's python3-pil is not installed";
    const std::string dir = make_test_directory();
    make_sources(dir);
    if (HasFailure()) return;
    const std::string program = pillow_program();
    ASSERT_NE(program, "") << "docs/making-the-tga.md has no make-tga.py";
    ASSERT_TRUE(write_text(dir + "make-tga.py", program));
    const std::string palette = shell_quote(std::string(TGAHEX_SOURCE_DIR) + "/examples/palette-323.png");

    // ImageMagick's own rendering of the upright rose, as memory shows it:
    // what every form of the rose must look like.
    const std::vector<std::uint8_t> upright_rose = packed_rgb(shell_output(im6_steps(quoted(dir, "rose.png"), false) + " -depth 8 rgb:-"));
    ASSERT_EQ(upright_rose.size(), static_cast<std::size_t>(kDisplayWidth * kDisplayHeight));

    for (const Source& source : kSources) {
        SCOPED_TRACE(source.file);
        const std::string tga = quoted(dir, "out.tga");
        const std::string script = recipe.pillow
                                       ? "/usr/bin/python3 " + quoted(dir, "make-tga.py") + " " + quoted(dir, source.file) + " " + tga + " --size " +
                                             kDisplay + " --background '" + kBackground + "'" + (recipe.dither ? " --palette " + palette : "")
                                       : im6_steps(quoted(dir, source.file), recipe.dither) + " -type TrueColor -orient TopLeft " + tga;
        ASSERT_EQ(run_shell(script).status, 0) << script;
        const ProgramRun converted = run_tgahex({dir + "out.tga", dir + "out.hex"});
        ASSERT_EQ(converted.status, 0) << converted.output;
        EXPECT_EQ(converted.output.rfind("tga 80 48 ", 0), 0u) << converted.output;
        const std::vector<std::uint8_t> memory = record_bytes(read_text(dir + "out.hex"));
        ASSERT_EQ(memory.size(), static_cast<std::size_t>(kDisplayWidth * kDisplayHeight));

        // Exactly the picture that the recipe's own tool shows of the TGA,
        // low bits dropped. (ImageMagick 6 would show Pillow's
        // bottom-first TGA upside down.)
        const std::string show = recipe.pillow ? "/usr/bin/python3 -c 'import sys; from PIL import Image; "
                                                 "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert(\"RGB\").tobytes())' " +
                                                     tga
                                               : "convert " + tga + " -depth 8 rgb:-";
        const std::string shown = shell_output(show);
        EXPECT_TRUE(memory == packed_rgb(shown)) << "memory differs from the tool's own rendering of the TGA";
        if (recipe.dither) {
            // Every pixel is a 3-2-3 colour, so memory shows the dithered
            // picture exactly.
            const TestPicture widened = picture_of_packed_bytes(memory, kDisplayWidth);
            std::string rgb;
            for (std::size_t i = 0; i < widened.bgra.size(); i += 4) {
                rgb += {static_cast<char>(widened.bgra[i + 2]), static_cast<char>(widened.bgra[i + 1]), static_cast<char>(widened.bgra[i])};
            }
            EXPECT_TRUE(shown == rgb) << "the TGA holds colours outside the palette";
        }
        EXPECT_EQ(memory.front(), kBackgroundByte) << "the padding is not the background colour";
        if (source.from_rose) {
            const double distance = brightness_distance(memory, upright_rose, false);
            EXPECT_LT(distance, 0.05) << "not the upright rose";
            EXPECT_LT(distance, brightness_distance(memory, upright_rose, true) / 2) << "closer to the rose upside down";
        }
        if (source.from_rose && source.colour) {
            // The mark, inside its edge, which JPEG blurs.
            constexpr int kInside = 2;
            EXPECT_TRUE(is_green(mean_colour(memory, kRoseLeft + kInside, kRoseTop + kInside, kMarkSize - 2 * kInside)))
                << "the marked corner is not at the top left";
            for (const auto& corner :
                 {std::make_pair(kRoseLeft + kRoseWidth - kMarkSize, kRoseTop), std::make_pair(kRoseLeft, kRoseTop + kRoseHeight - kMarkSize),
                  std::make_pair(kRoseLeft + kRoseWidth - kMarkSize, kRoseTop + kRoseHeight - kMarkSize)}) {
                EXPECT_FALSE(is_green(mean_colour(memory, corner.first + kInside, corner.second + kInside, kMarkSize - 2 * kInside)))
                    << "the mark shows at another corner too";
            }
        }
        if (std::string(source.file) == "logo.png") {
            EXPECT_EQ(std::count(memory.begin(), memory.end(), kMagentaByte), 0) << "the hidden colour shows";
            // The logo, 64 x 48 once fitted, is centred; its top-left
            // corner is transparent.
            EXPECT_EQ(memory[(kDisplayWidth - 64) / 2 + 1 + kDisplayWidth], kBackgroundByte) << "a transparent pixel is not the background colour";
        }
        if (std::string(source.file) == "grey16.png") {
            EXPECT_LT(std::count(memory.begin(), memory.end(), 0xFF), kDisplayWidth * kDisplayHeight / 4) << "the grey picture turned white";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Recipes, CompleteRecipeTest, ::testing::ValuesIn(complete::kCompleteRecipes),
                         [](const ::testing::TestParamInfo<complete::CompleteRecipe>& info) { return std::string(info.param.name); });

// Without a display size, the picture keeps its own and only its width is
// padded to a multiple of 16; as it is, tgahex says how.
TEST(Recipes, KeepingThePicturesSizePadsItsWidth) {
    using namespace complete;
    if (!command_installed("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    const std::string dir = make_test_directory();
    make_sources(dir);
    if (HasFailure()) return;
    const std::string rose = quoted(dir, "rose.png");

    ASSERT_EQ(run_shell("convert " + rose + " -orient TopLeft " + quoted(dir, "as-it-is.tga")).status, 0);
    const ProgramRun refused = run_tgahex({dir + "as-it-is.tga", dir + "out.hex"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(
        refused.output,
        tga_line(kRoseWidth, kRoseHeight, 24) +
            "TGA width not multiple of 16\nthe width is 70: crop it to 64 or pad it to 80 (see \"Making the TGA\" in the README or tgahex(1))\n");

    struct Fit {
        const char* rounding;
        int width;
    };
    for (const Fit fit : {Fit{"ceil", 80}, Fit{"floor", 64}}) {
        SCOPED_TRACE(fit.rounding);
        const std::string steps = "size=$(convert " + rose + " -auto-orient -format '%[fx:" + fit.rounding + "(w/16)*16]x%h' info:) && convert " +
                                  rose +
                                  " -auto-orient -colorspace sRGB -background white -alpha remove -alpha off -gravity center -extent \"$size\"";
        ASSERT_EQ(run_shell(steps + " -type TrueColor -orient TopLeft " + quoted(dir, "padded.tga")).status, 0);
        const ProgramRun converted = run_tgahex({dir + "padded.tga", dir + "padded.hex"});
        EXPECT_EQ(converted.status, 0);
        EXPECT_EQ(converted.output, tga_line(fit.width, kRoseHeight, 24));
        EXPECT_TRUE(record_bytes(read_text(dir + "padded.hex")) == packed_rgb(shell_output(steps + " -depth 8 rgb:-")));
    }
    if (!pillow_installed()) GTEST_SKIP() << "the Pillow form did not run: Debian's python3-pil is not installed";
    ASSERT_TRUE(write_text(dir + "make-tga.py", pillow_program()));
    ASSERT_EQ(run_shell("/usr/bin/python3 " + quoted(dir, "make-tga.py") + " " + rose + " " + quoted(dir, "pillow.tga")).status, 0);
    const ProgramRun converted = run_tgahex({dir + "pillow.tga", dir + "pillow.hex"});
    EXPECT_EQ(converted.status, 0);
    EXPECT_EQ(converted.output, tga_line(80, kRoseHeight, 24));
}

// The first POSIX shell block under a heading of a guide, as it stands there.
std::string shell_block(const std::string& path, const std::string& heading) {
    const std::string guide = read_text(std::string(TGAHEX_SOURCE_DIR) + "/" + path);
    const std::size_t section = guide.find("\n" + heading + "\n");
    if (section == std::string::npos) return "";
    const std::size_t begin = guide.find("```sh\n", section);
    if (begin == std::string::npos) return "";
    const std::size_t code = begin + std::string("```sh\n").size();
    const std::size_t end = guide.find("\n```", code);
    return end == std::string::npos ? "" : guide.substr(code, end - code + 1);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
    return text;
}

// The recipes as the README and the guide give them, run in a folder laid
// out as a clone after Quick start: a file of several images gives one TGA,
// of its first image, and a palette that is not there stops the recipe
// before tgahex.
TEST(Recipes, TheRecipesTakeTheFirstImageAndStopWhenConvertFails) {
    using complete::shell_output;
    if (!command_installed("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    const std::string dir = make_test_directory();
    const std::string complete = shell_block("docs/making-the-tga.md", "## With ImageMagick");
    const std::string readme = shell_block("README.md", "## Making the TGA");
    // The first line of the guide's block for pictures that are ready,
    // ImageMagick 6's.
    const std::string ready = shell_block("docs/making-the-tga.md", "## Pictures that are ready");
    const std::string short_form = ready.substr(0, ready.find('\n') + 1);
    ASSERT_NE(complete.find("photo.jpg[0]"), std::string::npos) << complete;
    ASSERT_NE(short_form.find("convert 'logo.png[0]'"), std::string::npos) << short_form;
    ASSERT_NE(readme.find("tgaprepare --size 320x240 photo.jpg"), std::string::npos) << readme;
    // Red first, blue after: an animated GIF and an ICO of two sizes.
    shell_output("cd " + shell_quote(dir) + " && convert -size 32x16 xc:red -size 32x16 xc:blue -delay 10 photo.gif" +
                 " && convert -size 32x32 xc:red -size 16x16 xc:blue photo.ico && mkdir examples");
    const std::string tgahex_dir = std::string(TGAHEX_EXECUTABLE).substr(0, std::string(TGAHEX_EXECUTABLE).rfind('/'));
    const std::string run_in_dir = "cd " + shell_quote(dir) + " && PATH=" + shell_quote(tgahex_dir) + ":\"$PATH\" && ";
    const auto clean = [&] { run_shell("cd " + shell_quote(dir) + " && rm -f photo*.tga logo*.tga photo.hex logo.hex"); };

    struct Case {
        const char* name;
        std::string script;
        const char* tga;
        const char* hex;
        int red_pixels;  // of the first image, in memory
    };
    const Case cases[] = {
        {"complete recipe, animated GIF", replaced(complete, "photo.jpg", "photo.gif"), "photo.tga", "photo.hex", 32 * 16},
        {"complete recipe, ICO", replaced(complete, "photo.jpg", "photo.ico"), "photo.tga", "photo.hex", 32 * 32},
        {"short recipe, animated GIF", replaced(short_form, "logo.png", "photo.gif"), "logo.tga", "logo.hex", 32 * 16},
        {"the README's tgaprepare, animated GIF", replaced(readme, "photo.jpg", "photo.gif"), "photo.tga", "photo.hex", 32 * 16},
    };
    ASSERT_TRUE(write_text(dir + "examples/palette-323.png", read_text(std::string(TGAHEX_SOURCE_DIR) + "/examples/palette-323.png")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clean();
        const ProgramRun run = run_shell(run_in_dir + c.script);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_FALSE(file_exists(dir + "photo-0.tga") || file_exists(dir + "logo-0.tga")) << "a TGA for each image";
        ASSERT_TRUE(file_exists(dir + c.hex));
        const std::vector<std::uint8_t> memory = record_bytes(read_text(dir + c.hex));
        EXPECT_EQ(std::count(memory.begin(), memory.end(), 0xE0), c.red_pixels) << "not the first image";
        EXPECT_EQ(std::count(memory.begin(), memory.end(), 0x07), 0) << "the second image shows";
    }

    // Before any install, in a folder without the palette: convert fails,
    // and tgahex never runs.
    clean();
    std::remove((dir + "examples/palette-323.png").c_str());
    const ProgramRun stopped = run_shell(run_in_dir + replaced(complete, "photo.jpg", "photo.gif"));
    EXPECT_NE(stopped.status, 0);
    EXPECT_EQ(stopped.output.find("tga "), std::string::npos) << stopped.output;
    EXPECT_FALSE(file_exists(dir + "photo.hex"));
}

}  // namespace
