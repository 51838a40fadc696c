// tgaprepare's command line and the colour names it reads, without running
// the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/css_colours.h"
#include "prepare_options.h"

namespace {

// Parses words as the arguments after the program's name. The words are
// held until the next call, as argv is for the program: the options' paths
// point into them.
bool parse(const std::vector<std::string>& words, PrepareOptions* options, std::string* why) {
    static std::vector<std::string> held;
    // Assigning here destroys the words of the call before, so the input and output pointers in
    // options filled by that call dangle. Each test that reads those paths does so before it
    // parses again.
    held = words;
    // The name takes index 0, as in main, so argc is one more than the number of words. The cast
    // only fits the literal to argv's type: the parser must not write through this pointer.
    std::vector<char*> argv = {const_cast<char*>("tgaprepare")};
    // The pointers are taken once held has its final size, since growing it could move the
    // strings. For an empty word, as in the case that gives --crop an empty value, &word[0] is the
    // address of the terminating null, which is a valid empty C string.
    for (std::string& word : held) argv.push_back(&word[0]);
    // No null pointer follows the last word, unlike the argv that main receives, so the count
    // alone has to stop the parser.
    return parse_prepare_options(static_cast<int>(argv.size()), argv.data(), options, why);
}

// A three-digit form doubles each digit: #08f is read as 00, 88, ff, which is 0, 136, 255. Names
// match in either case, and both spellings of grey give the same colour.
TEST(CssColour, ReadsHexAndEveryFormOfAName) {
    struct Case {
        const char* text;
        CssColour colour;
    };
    const Case cases[] = {
        {"#1a2B3c", {0x1A, 0x2B, 0x3C}},
        {"#FFF", {255, 255, 255}},
        {"#08f", {0x00, 0x88, 0xFF}},
        {"white", {255, 255, 255}},
        {"WHITE", {255, 255, 255}},
        {"RebeccaPurple", {0x66, 0x33, 0x99}},
        {"grey", {128, 128, 128}},
        {"gray", {128, 128, 128}},
        {"aliceblue", {0xF0, 0xF8, 0xFF}},
        {"yellowgreen", {0x9A, 0xCD, 0x32}},
        {"lightgoldenrodyellow", {0xFA, 0xFA, 0xD2}},
        {"darkslategrey", {0x2F, 0x4F, 0x4F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No case expects 1, 2 or 3 in these places, so a parser that returned true without
        // storing a colour would fail the comparisons below.
        CssColour colour = {1, 2, 3};
        ASSERT_TRUE(css_colour_parse(c.text, &colour));
        EXPECT_EQ(colour.red, c.colour.red);
        EXPECT_EQ(colour.green, c.colour.green);
        EXPECT_EQ(colour.blue, c.colour.blue);
    }
}

TEST(CssColour, RefusesWhatIsNoColour) {
    // The digits after # must number exactly three or six, and a space in their place is refused.
    // A name has to match whole: "whit" and "whitee" fail on either side of "white". The CSS
    // keywords and functions that give no fixed named colour are refused too, as are six hex
    // digits without their #.
    for (const char* text : {"", "#", "#12345", "#1234567", "#ggg", "#12 456", "whitee", "whit", "light goldenrod", "lightgoldenrodyellowx",
                             "transparent", "currentcolor", "rgb(1,2,3)", "1a2b3c"}) {
        SCOPED_TRACE(text);
        CssColour colour = {};
        EXPECT_FALSE(css_colour_parse(text, &colour));
    }
}

TEST(PrepareOptions, DefaultsAreThePagesDefaults) {
    PrepareOptions options;
    std::string why;
    ASSERT_TRUE(parse({"in.png", "out.hex"}, &options, &why)) << why;
    EXPECT_STREQ(options.input, "in.png");
    EXPECT_STREQ(options.output, "out.hex");
    EXPECT_EQ(options.output_kind, PreparedOutput::kHex);
    // --frame refuses -1 on the command line, so this default cannot be mistaken for a number that
    // was asked for.
    EXPECT_EQ(options.frame, -1);
    const PrepareSettings& s = options.settings;
    // Zero marks a side that was not given. --size refuses a written 0, so the two cannot be
    // confused.
    EXPECT_EQ(s.width, 0);
    EXPECT_EQ(s.height, 0);
    EXPECT_EQ(s.fit, Fit::kContain);
    EXPECT_EQ(s.dither, Dither::kFloydSteinberg);
    EXPECT_EQ(s.scaling, Scaling::kSmooth);
    EXPECT_FALSE(s.enlarge);
    // With channels of at most 255, the sum reaches 765 only when all three are 255, so one
    // comparison is enough to prove white.
    EXPECT_EQ(s.background.red + s.background.green + s.background.blue, 3 * 255);
}

TEST(PrepareOptions, ReadsEveryOptionInBothForms) {
    PrepareOptions options;
    std::string why;
    // Options may stand before, between and after the operands. "-100" is taken as the value of
    // --brightness although it starts with a dash, and "+35" may carry its sign. After "--"
    // nothing is an option, which is the way to name an output such as "-out.TGA".
    ASSERT_TRUE(parse({"--size=320x",     "--fit",    "cover", "--enlarge",         "--scaling=nearest", "--background", "#102030", "in.gif",
                       "--dither=bayer8", "--rotate", "270",   "--flip=horizontal", "--invert",          "--brightness", "-100",    "--contrast=+35",
                       "--frame",         "3",        "--",    "-out.TGA"},
                      &options, &why))
        << why;
    const PrepareSettings& s = options.settings;
    EXPECT_EQ(s.width, 320);
    // "320x" leaves the part after the x empty, and the height stays 0.
    EXPECT_EQ(s.height, 0);
    EXPECT_EQ(s.fit, Fit::kCover);
    EXPECT_TRUE(s.enlarge);
    EXPECT_EQ(s.scaling, Scaling::kNearest);
    EXPECT_EQ(s.background.red, 0x10);
    EXPECT_EQ(s.background.green, 0x20);
    EXPECT_EQ(s.background.blue, 0x30);
    EXPECT_EQ(s.dither, Dither::kBayer8);
    EXPECT_EQ(s.rotate, 270);
    EXPECT_EQ(s.flip, Flip::kHorizontal);
    EXPECT_TRUE(s.invert);
    EXPECT_EQ(s.brightness, -100);
    EXPECT_EQ(s.contrast, 35);
    EXPECT_EQ(options.frame, 3);
    EXPECT_STREQ(options.input, "in.gif");
    EXPECT_STREQ(options.output, "-out.TGA");
    // The ending is matched without regard to case: ".TGA" counts as ".tga".
    EXPECT_EQ(options.output_kind, PreparedOutput::kTga);
}

TEST(PrepareOptions, SizesAndWordsThatAreRead) {
    struct Case {
        std::vector<std::string> words;
        int width;
        int height;
        Dither dither;
        Flip flip;
    };
    // Either side of the x may be empty, and "x" alone leaves both open, the same as giving no
    // --size. The first case holds the smallest and the largest side that are read. The short
    // words h and v set the same values as horizontal and vertical.
    const Case cases[] = {
        {{"--size", "1x32767"}, 1, 32767, Dither::kFloydSteinberg, Flip::kNone},
        {{"--size", "x240"}, 0, 240, Dither::kFloydSteinberg, Flip::kNone},
        {{"--size", "x"}, 0, 0, Dither::kFloydSteinberg, Flip::kNone},
        {{"--dither", "sierra-lite", "--flip", "v"}, 0, 0, Dither::kSierraLite, Flip::kVertical},
        {{"--dither", "blue-noise", "--flip", "h"}, 0, 0, Dither::kBlueNoise, Flip::kHorizontal},
        {{"--dither", "none", "--flip", "none"}, 0, 0, Dither::kNone, Flip::kNone},
    };
    for (const Case& c : cases) {
        // The trace shows the option's value, so each case needs at least two words.
        SCOPED_TRACE(c.words[1]);
        // Fresh options for each case, so that a default expected here cannot be a value left over
        // from the case before.
        PrepareOptions options;
        std::string why;
        std::vector<std::string> words = c.words;
        // The operands go last. The output needs an ending that the parser knows, or the parse
        // would fail for a reason that has nothing to do with the case.
        words.insert(words.end(), {"a", "b.tga"});
        ASSERT_TRUE(parse(words, &options, &why)) << why;
        EXPECT_EQ(options.settings.width, c.width);
        EXPECT_EQ(options.settings.height, c.height);
        EXPECT_EQ(options.settings.dither, c.dither);
        EXPECT_EQ(options.settings.flip, c.flip);
    }
}

// --crop in ImageMagick's geometry, with the largest numbers that it reads.
TEST(PrepareOptions, CropIsReadAsWidthHeightLeftTop) {
    PrepareOptions options;
    std::string why;
    // Checked before any parse: options that were only constructed ask for no crop.
    EXPECT_FALSE(options.settings.crop.given);
    ASSERT_TRUE(parse({"--crop", "640x480+16+0", "a", "b.tga"}, &options, &why)) << why;
    const Crop& crop = options.settings.crop;
    EXPECT_TRUE(crop.given);
    EXPECT_EQ(crop.width, 640);
    EXPECT_EQ(crop.height, 480);
    EXPECT_EQ(crop.x, 16);
    EXPECT_EQ(crop.y, 0);
    // Both numbers are the largest that a 32-bit int holds, and the parser does not check their
    // sum: left plus width is 4294967294 here, so code that places the crop must not add them in
    // such an int. Leading zeros are allowed, so "+00" is 0.
    ASSERT_TRUE(parse({"--crop=2147483647x1+2147483647+00", "a", "b.tga"}, &options, &why)) << why;
    EXPECT_EQ(options.settings.crop.width, 2147483647);
    EXPECT_EQ(options.settings.crop.x, 2147483647);
    EXPECT_EQ(options.settings.crop.y, 0);
}

// Each usage error names the word that is wrong.
TEST(PrepareOptions, UsageErrorsNameTheBadWord) {
    // Every refused crop gets the same advice, whichever part is wrong, so the cases below give
    // only the value.
    const auto crop_error = [](const std::string& value) {
        return "tgaprepare: invalid argument '" + value +
               "' for '--crop': give WIDTHxHEIGHT+LEFT+TOP, in pixels of the picture once turned, from its top-left corner: the width and height "
               "from 1, the left and top from 0";
    };
    struct Case {
        std::vector<std::string> words;
        std::string why;
    };
    // A lone operand fails with an empty message. "--size" as the last word lacks a value, while
    // "--contrast=" has one that is empty and therefore invalid. Numbers are tried just past their
    // limits: 32768 for a side, 101 for brightness, 65536 for a frame, 2147483648 for a crop. The
    // contrast of twenty nines does not fit even 64 bits and must be refused, not wrapped into
    // range. For --crop, signs before the size, a capital X, spaces, a third offset and
    // ImageMagick's "!" and "%" are all errors.
    const Case cases[] = {
        {{"a"}, ""},
        {{"a", "b.tga", "c"}, "tgaprepare: extra operand 'c'"},
        {{"a", "b.png"}, "tgaprepare: the output must end in .tga or .hex"},
        {{"a", "b.hex.txt"}, "tgaprepare: the output must end in .tga or .hex"},
        {{"--sizes=1x1", "a", "b.tga"}, "tgaprepare: unrecognized option '--sizes=1x1'"},
        {{"-s", "a", "b.tga"}, "tgaprepare: unrecognized option '-s'"},
        {{"a", "b.tga", "--size"}, "tgaprepare: option '--size' needs a value"},
        {{"--invert=yes", "a", "b.tga"}, "tgaprepare: option '--invert' takes no value"},
        {{"--help", "a", "b.tga"}, "tgaprepare: '--help' is asked for alone, without other arguments"},
        {{"--size", "0x10", "a", "b.tga"},
         "tgaprepare: invalid argument '0x10' for '--size': give WIDTHxHEIGHT, each from 1 to 32767, either left empty to follow the picture's "
         "proportions"},
        {{"--size", "32768x1", "a", "b.tga"},
         "tgaprepare: invalid argument '32768x1' for '--size': give WIDTHxHEIGHT, each from 1 to 32767, either left empty to follow the picture's "
         "proportions"},
        {{"--size", "320", "a", "b.tga"},
         "tgaprepare: invalid argument '320' for '--size': give WIDTHxHEIGHT, each from 1 to 32767, either left empty to follow the picture's "
         "proportions"},
        {{"--size", "-5x5", "a", "b.tga"},
         "tgaprepare: invalid argument '-5x5' for '--size': give WIDTHxHEIGHT, each from 1 to 32767, either left empty to follow the picture's "
         "proportions"},
        {{"--fit", "fill", "a", "b.tga"}, "tgaprepare: invalid argument 'fill' for '--fit': give one of contain, cover, stretch, none"},
        {{"--scaling", "bilinear", "a", "b.tga"}, "tgaprepare: invalid argument 'bilinear' for '--scaling': give one of smooth, nearest"},
        {{"--dither", "FloydSteinberg", "a", "b.tga"},
         "tgaprepare: invalid argument 'FloydSteinberg' for '--dither': give one of floyd-steinberg, sierra-lite, atkinson, bayer4, bayer8, "
         "blue-noise, nearest, none"},
        {{"--rotate", "45", "a", "b.tga"}, "tgaprepare: invalid argument '45' for '--rotate': give one of 0, 90, 180, 270"},
        {{"--flip", "x", "a", "b.tga"}, "tgaprepare: invalid argument 'x' for '--flip': give one of none, h, horizontal, v, vertical"},
        {{"--brightness", "101", "a", "b.tga"}, "tgaprepare: invalid argument '101' for '--brightness': give a whole number from -100 to 100"},
        {{"--contrast", "99999999999999999999", "a", "b.tga"},
         "tgaprepare: invalid argument '99999999999999999999' for '--contrast': give a whole number from -100 to 100"},
        {{"--contrast=", "a", "b.tga"}, "tgaprepare: invalid argument '' for '--contrast': give a whole number from -100 to 100"},
        {{"--frame", "-1", "a", "b.tga"}, "tgaprepare: invalid argument '-1' for '--frame': give the image's number, from 0 for the first"},
        {{"--frame", "65536", "a", "b.tga"}, "tgaprepare: invalid argument '65536' for '--frame': give the image's number, from 0 for the first"},
        {{"--background", "#12345", "a", "b.tga"}, "tgaprepare: invalid argument '#12345' for '--background': give #rrggbb or a CSS colour name"},
        {{"--crop", "10x10", "a", "b.tga"}, crop_error("10x10")},
        {{"--crop", "10x10+0", "a", "b.tga"}, crop_error("10x10+0")},
        {{"--crop", "10x10+0+0+0", "a", "b.tga"}, crop_error("10x10+0+0+0")},
        {{"--crop", "0x10+0+0", "a", "b.tga"}, crop_error("0x10+0+0")},
        {{"--crop", "10x0+0+0", "a", "b.tga"}, crop_error("10x0+0+0")},
        {{"--crop", "10x10-1+0", "a", "b.tga"}, crop_error("10x10-1+0")},
        {{"--crop", "10x10+0-1", "a", "b.tga"}, crop_error("10x10+0-1")},
        {{"--crop", "-10x10+0+0", "a", "b.tga"}, crop_error("-10x10+0+0")},
        {{"--crop", "+10x10+0+0", "a", "b.tga"}, crop_error("+10x10+0+0")},
        {{"--crop", "10X10+0+0", "a", "b.tga"}, crop_error("10X10+0+0")},
        {{"--crop", "10x10+ 0+0", "a", "b.tga"}, crop_error("10x10+ 0+0")},
        {{"--crop", "10x10++0+0", "a", "b.tga"}, crop_error("10x10++0+0")},
        {{"--crop", "", "a", "b.tga"}, crop_error("")},
        {{"--crop", "2147483648x1+0+0", "a", "b.tga"}, crop_error("2147483648x1+0+0")},
        {{"--crop", "1x1+0+2147483648", "a", "b.tga"}, crop_error("1x1+0+2147483648")},
        {{"--crop", "10x10+0+0!", "a", "b.tga"}, crop_error("10x10+0+0!")},
        {{"--crop", "50%x50%+0+0", "a", "b.tga"}, crop_error("50%x50%+0+0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        PrepareOptions options;
        // Starts with text that no case expects, so the parser has to set the message on every
        // failure, and has to empty it for the lone operand.
        std::string why = "unchanged";
        EXPECT_FALSE(parse(c.words, &options, &why));
        // The whole message is compared, with no newline at its end, so any change of wording in
        // the parser has to be made here too.
        EXPECT_EQ(why, c.why);
    }
}

}  // namespace
