// The decoders of tgaprepare, on small pictures that the test writes with
// each format's own encoder (or by hand): the pixels that come out, and the
// refusals of cut, damaged, oversized and foreign files.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "decode/decode_picture.h"
#include "picture_files.h"
#include "tga_writer.h"

namespace {

// Holds the outcome of one decoding. The picture is meaningful when ok is true, and err when it is
// false, so the tests assert ok, printing err, before they look at any sample.
struct Decoded {
    bool ok;
    SrgbPicture picture;
    std::string err;
};

// Runs decode_picture on a file held in memory, so a case needs nothing on disk. Leaving out the
// request gives the default one, which the cases below use to get a picture at its own size.
Decoded decode(const Bytes& file, const DecodeRequest& request = DecodeRequest{}) {
    Decoded result;
    result.ok = decode_picture(file.data(), file.size(), request, &result.picture, &result.err);
    return result;
}

// The RGBA samples of pixel (x, y) of an 8-bit picture.
std::vector<int> at(const SrgbPicture& picture, int x, int y) {
    // Rows lie one after another without padding, four bytes a pixel: (4, 2) in a picture 5 wide
    // starts at (2 * 5 + 4) * 4 = 56. The cast comes before the product, so the offset is computed
    // as size_t. Nothing checks the bounds or the depth: the caller must pass a pixel inside an
    // 8-bit picture.
    const std::uint8_t* p = picture.samples8.get() + (static_cast<std::size_t>(y) * picture.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// A picture of a few colours, whose every pixel differs from its
// neighbours: red rises to the right, green down, blue is fixed.
Bytes rgb_ramp(int width, int height, int channels) {
    Bytes samples;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A side of one pixel would divide by zero, hence the fallback to 1. With a width of 5
            // the reds are 0, 63, 127, 191, 255: the integer division rounds down, but the last
            // column still reaches 255.
            const std::uint8_t values[4] = {static_cast<std::uint8_t>(x * 255 / (width > 1 ? width - 1 : 1)),
                                            static_cast<std::uint8_t>(y * 255 / (height > 1 ? height - 1 : 1)), 77, 200};
            // Takes the first channels of the four values, so 3 gives RGB and 4 adds the fixed
            // alpha of 200. A count above 4 would read past the array.
            samples.insert(samples.end(), values, values + channels);
        }
    }
    return samples;
}

// Keeps the first bytes of a file, as a broken-off copy would. The count must not exceed the
// file's size, since the range would then run past its end.
Bytes cut(const Bytes& file, std::size_t keep) {
    return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(keep));
}

}  // namespace

TEST(DecodePng, EachColourTypeAndDepthReadsExactly) {
    const Bytes rgb = rgb_ramp(5, 3, 3);
    const Bytes rgba = rgb_ramp(5, 3, 4);
    // Interlacing changes the order in which pixels are stored, not the picture, so both passes
    // expect the same samples.
    for (const bool interlaced : {false, true}) {
        PngForm form;
        form.interlaced = interlaced;
        const Decoded decoded = decode(png_file(5, 3, form, rgb));
        ASSERT_TRUE(decoded.ok) << decoded.err;
        EXPECT_EQ(decoded.picture.bits, 8);
        // The index runs row by row: 7 is pixel (2, 1), whose samples start at rgb[21]. The source
        // has no alpha, so the decoder must supply 255.
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ(at(decoded.picture, i % 5, i / 5), (std::vector<int>{rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2], 255}));
    }
    PngForm rgba_form;
    rgba_form.color_type = 6;
    const Decoded with_alpha = decode(png_file(5, 3, rgba_form, rgba));
    ASSERT_TRUE(with_alpha.ok) << with_alpha.err;
    // The bottom right corner: red 4 * 255 / 4 and green 2 * 255 / 2 both reach 255, and the alpha
    // of 200 must come through beside colours that it has not scaled.
    EXPECT_EQ(at(with_alpha.picture, 4, 2), (std::vector<int>{255, 255, 77, 200}));
}

TEST(DecodePng, SixteenBitSamplesStaySixteenBits) {
    PngForm form;
    form.color_type = 6;
    form.bit_depth = 16;
    // libspng takes 16-bit samples in the machine's byte order.
    const std::uint16_t values[4] = {0x1234, 0xABCD, 0x0001, 0xFFFE};
    // One pixel of four channels at two bytes each. Copying the values whole keeps the machine's
    // own byte order, so the same comparisons hold on either kind of machine.
    Bytes samples(8);
    std::memcpy(samples.data(), values, sizeof values);
    const Decoded decoded = decode(png_file(1, 1, form, samples));
    ASSERT_TRUE(decoded.ok) << decoded.err;
    // This must stop the test when it fails, because the lines below read samples16. The values
    // have unequal high and low bytes, so a swap shows, and so does a pass through 8 bits, which
    // would lose the 1 in 0x0001.
    ASSERT_EQ(decoded.picture.bits, 16);
    const std::uint16_t* p = decoded.picture.samples16.get();
    EXPECT_EQ(p[0], 0x1234);
    EXPECT_EQ(p[1], 0xABCD);
    EXPECT_EQ(p[2], 0x0001);
    EXPECT_EQ(p[3], 0xFFFE);
}

TEST(DecodePng, PaletteWithTransparencyAndGreyWithAlpha) {
    PngForm palette;
    palette.color_type = 3;
    palette.palette = {255, 0, 0, 0, 0, 255};
    // One alpha for two colours: a PNG's transparency table may be shorter than its palette, and
    // the entries past its end are opaque. So index 0 is a fully transparent red and index 1 an
    // opaque blue.
    palette.trns = {0};
    const Decoded two = decode(png_file(2, 1, palette, Bytes{0, 1}));
    ASSERT_TRUE(two.ok) << two.err;
    EXPECT_EQ(at(two.picture, 0, 0), (std::vector<int>{255, 0, 0, 0}));
    EXPECT_EQ(at(two.picture, 1, 0), (std::vector<int>{0, 0, 255, 255}));
    PngForm grey;
    grey.color_type = 4;
    const Decoded grey_alpha = decode(png_file(1, 1, grey, Bytes{90, 30}));
    ASSERT_TRUE(grey_alpha.ok) << grey_alpha.err;
    // The single grey sample is repeated in red, green and blue, while the second stored byte
    // stays alpha.
    EXPECT_EQ(at(grey_alpha.picture, 0, 0), (std::vector<int>{90, 90, 90, 30}));
}

TEST(DecodePng, CutShortAndOversizedAreRefused) {
    const Bytes file = png_file(16, 16, PngForm{}, rgb_ramp(16, 16, 3));
    // The header cut, the data cut; the pixels whole but the trailer cut
    // is a picture that loses nothing, and is read.
    for (const std::size_t keep : {std::size_t{20}, std::size_t{40}, file.size() - 40}) {
        // A PNG has 8 bytes of signature and a 25-byte header chunk, so 20 bytes end inside that
        // chunk and 40 end inside the start of the next one. Taking 40 bytes off the end removes
        // more than the 12-byte closing chunk and so reaches what comes before it.
        const Decoded decoded = decode(cut(file, keep));
        EXPECT_FALSE(decoded.ok) << keep;
        // Searching backwards from position 0 can match only at the start, so this checks how the
        // message begins and leaves its ending free.
        EXPECT_EQ(decoded.err.rfind("it is cut short", 0), 0u) << keep << ": " << decoded.err;
    }
    // The message has to be the one about size, not the one about a cut file, so the declared size
    // must be judged before any pixels are looked for.
    const Decoded huge = decode(png_header_only(100000, 100000));
    EXPECT_FALSE(huge.ok);
    EXPECT_EQ(huge.err, "its declared size, 100000 x 100000 pixels, is larger than this program reads");
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__has_feature)
// Address sanitizer reserves a huge range of addresses for itself, which cannot live under the
// limit set below, so the macro is defined just for builds without it. This branch serves
// compilers that lack __has_feature.
#define TGAHEX_PLAIN_MEMORY 1
#elif defined(__has_feature)
#if !__has_feature(address_sanitizer)
// The sanitizer query sits in an #if of its own because a compiler without __has_feature could not
// parse it, even behind a defined() check on the same line.
#define TGAHEX_PLAIN_MEMORY 1
#endif
#endif

#if defined(TGAHEX_PLAIN_MEMORY)
// The refusal comes before any memory is taken: in a child held to 256 MiB
// of address space, far below the 40 GB that the pixels would take.
TEST(DecodePng, TheOversizedPictureTakesNoMemory) {
    const Bytes file = png_header_only(100000, 100000);
    // The limit holds for a whole process and cannot be raised again without privilege, so it is
    // set in a child and the other tests keep their memory.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 256u << 20 is 268,435,456 bytes, given as both the soft and the hard limit.
        const rlimit limit{256u << 20, 256u << 20};
        setrlimit(RLIMIT_AS, &limit);
        SrgbPicture picture;
        std::string err;
        // Failing is not enough: the message must also be the one about size, so that a failed
        // allocation reported as an error does not pass for an early refusal.
        const bool refused =
            !decode_picture(file.data(), file.size(), DecodeRequest{}, &picture, &err) && err.find("larger than") != std::string::npos;
        // _exit leaves at once, without exit handlers or the flushing of inherited buffers. The
        // child therefore neither repeats the parent's output nor goes on to run the remaining
        // tests.
        _exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WIFEXITED comes first because the exit status means something only after a normal exit. A
    // child killed by a signal, for instance on an uncaught allocation failure, fails here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
#endif

namespace {

// Within a JPEG's loss of each other.
void expect_near(const std::vector<int>& got, const std::vector<int>& want, int tolerance) {
    // The loop follows want, so got must have at least as many channels.
    for (std::size_t c = 0; c < want.size(); ++c) EXPECT_NEAR(got[c], want[c], tolerance) << "channel " << c;
}

// A flat colour, that a JPEG keeps nearly exact.
Bytes flat(int width, int height, const std::vector<std::uint8_t>& value) {
    Bytes samples;
    for (int i = 0; i < width * height; ++i) samples.insert(samples.end(), value.begin(), value.end());
    return samples;
}

}  // namespace

TEST(DecodeJpeg, BaselineProgressiveGreyAndCmyk) {
    // One encoding with the channels given to the encoder, as many as the form has components, and
    // the RGBA that must come back.
    struct Case {
        JpegForm form;
        std::vector<std::uint8_t> stored;
        std::vector<int> expected;
    };
    JpegForm progressive;
    progressive.progressive = true;
    JpegForm grey;
    grey.components = 1;
    JpegForm cmyk;
    cmyk.components = 4;
    // Inverted CMYK as Adobe stores it: 255 is no ink; red = C x K / 255.
    const Case cases[] = {
        {JpegForm{}, {200, 60, 30}, {200, 60, 30, 255}},
        {progressive, {20, 160, 220}, {20, 160, 220, 255}},
        {grey, {140}, {140, 140, 140, 255}},
        {cmyk, {255, 128, 0, 200}, {200, 100, 0, 255}},
    };
    for (const Case& c : cases) {
        const Decoded decoded = decode(jpeg_file(24, 16, c.form, flat(24, 16, c.stored)));
        ASSERT_TRUE(decoded.ok) << decoded.err;
        EXPECT_EQ(decoded.picture.width, 24);
        EXPECT_EQ(decoded.picture.height, 16);
        // For the CMYK case, red is 255 * 200 / 255 = 200, green 128 * 200 / 255 = 100 and blue 0.
        // The tolerance of 4 allows for the rounding of the colour conversion and of the DCT.
        expect_near(at(decoded.picture, 11, 7), c.expected, 4);
    }
}

TEST(DecodeJpeg, ExifOrientationComesWithThePicture) {
    JpegForm form;
    form.exif_orientation = 6;
    const Decoded decoded = decode(jpeg_file(16, 8, form, flat(16, 8, {1, 2, 3})));
    ASSERT_TRUE(decoded.ok) << decoded.err;
    // The decoder reports the orientation and does not apply it: 6 asks for a quarter turn, yet
    // the width below is still 16 and not 8. Whoever uses the picture has to do the turning.
    EXPECT_EQ(decoded.picture.orientation, 6);
    EXPECT_EQ(decoded.picture.width, 16);  // the rows as stored
}

TEST(DecodeJpeg, ReducedInTheDctNeverBelowWhatTheFitNeeds) {
    // One placement and the width it should be decoded to. A JPEG can be reduced cheaply to 1/2,
    // 1/4 or 1/8 while it is decoded, and the right step is the smallest result that still covers
    // the placed size.
    struct Case {
        int exif;
        int display_width;
        int display_height;
        bool sideways;
        Fit fit;
        int width;  // decoded, of the 128 x 64 stored picture
    };
    const Case cases[] = {
        {0, 0, 0, false, Fit::kContain, 128},      // its own size
        {0, 16, 16, false, Fit::kContain, 16},     // 16 x 8 needed: 1/8
        {0, 40, 40, false, Fit::kContain, 64},     // 40 x 20: 1/2
        {0, 32, 32, false, Fit::kCover, 64},       // 64 x 32 placed: 1/2
        {6, 16, 32, false, Fit::kContain, 32},     // upright 64 x 128, 16 x 32: 1/4
        {0, 16, 32, true, Fit::kContain, 32},      // turned, the same
        {0, 200, 200, false, Fit::kContain, 128},  // never enlarged, never reduced
    };
    // For a 40 x 40 box the 128 x 64 picture is placed at 40 x 20. A quarter would give 32 pixels,
    // too few, so a half, 64, is expected. Cover in 32 x 32 needs the height of 64 to fill 32,
    // which is also a half.
    for (const Case& c : cases) {
        JpegForm form;
        form.exif_orientation = c.exif;
        DecodeRequest request;
        request.display_width = c.display_width;
        request.display_height = c.display_height;
        request.sideways = c.sideways;
        request.fit = c.fit;
        const Decoded decoded = decode(jpeg_file(128, 64, form, flat(128, 64, {9, 9, 9})), request);
        ASSERT_TRUE(decoded.ok) << decoded.err;
        EXPECT_EQ(decoded.picture.width, c.width) << c.display_width << " x " << c.display_height;
        // The stored picture is twice as wide as high, and the decoded size is that of the stored
        // rows, so this ratio holds for the turned cases too.
        EXPECT_EQ(decoded.picture.height, c.width / 2);
    }
}

TEST(DecodeJpeg, CutShortIsRefused) {
    const Bytes file = jpeg_file(64, 64, JpegForm{}, rgb_ramp(64, 64, 3));
    // The last length drops just the two bytes of the end marker. Unlike a PNG without its
    // trailer, a JPEG without that marker is refused.
    for (const std::size_t keep : {std::size_t{4}, std::size_t{300}, file.size() / 2, file.size() - 2}) {
        const Decoded decoded = decode(cut(file, keep));
        EXPECT_FALSE(decoded.ok) << keep;
        EXPECT_EQ(decoded.err, "it is cut short") << keep;
    }
}

namespace {

// Red, green, blue, white.
const Bytes kGifPalette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};

// Builds a 3 x 2 animation in which the first frame's disposal is the one thing that varies. The
// second frame names index 3 as transparent, so the palette's white is never drawn.
std::vector<GifFrame> two_frames(int first_disposal) {
    GifFrame first{0, 0, 3, 2, first_disposal, -1, Bytes(6, 0)};  // all red
    // A 2 x 1 frame at (1, 1): its first pixel transparent, its second blue.
    GifFrame second{1, 1, 2, 1, 0, 3, Bytes{3, 2}};
    return {first, second};
}

}  // namespace

TEST(DecodeGif, FramesAreComposedUpToTheOneAsked) {
    // A disposal for the first frame, the frame asked for, and three pixels of the composed
    // result. A frame of -1 asks for none in particular.
    struct Case {
        int disposal;
        int frame;
        std::vector<int> at_1_1;  // under the second frame's transparent pixel
        std::vector<int> at_2_1;
        std::vector<int> at_0_0;
    };
    const std::vector<int> red = {255, 0, 0, 255};
    const std::vector<int> blue = {0, 0, 255, 255};
    const std::vector<int> clear = {0, 0, 0, 0};
    const Case cases[] = {
        {1, -1, red, red, red},      // the first frame by default
        {1, 1, red, blue, red},      // left in place: red shows through
        {2, 1, clear, blue, clear},  // cleared to the background
    };
    for (const Case& c : cases) {
        DecodeRequest request;
        request.frame = c.frame;
        const Decoded decoded = decode(gif_file(3, 2, kGifPalette, two_frames(c.disposal)), request);
        ASSERT_TRUE(decoded.ok) << decoded.err;
        // The three pixels tell the steps apart: (1, 1) lies under the transparent pixel and shows
        // what disposal left, (2, 1) is painted by the second frame, and (0, 0) is outside that
        // frame and changes only through disposal.
        EXPECT_EQ(at(decoded.picture, 1, 1), c.at_1_1);
        EXPECT_EQ(at(decoded.picture, 2, 1), c.at_2_1);
        EXPECT_EQ(at(decoded.picture, 0, 0), c.at_0_0);
    }
}

TEST(DecodeGif, AFramePastTheLastAndACutFileAreRefused) {
    const Bytes file = gif_file(3, 2, kGifPalette, two_frames(1));
    DecodeRequest request;
    // Frames count from 0, so with two frames 2 is the first number out of range.
    request.frame = 2;
    const Decoded past = decode(file, request);
    EXPECT_FALSE(past.ok);
    EXPECT_EQ(past.err, "it has 2 frames, numbered from 0: there is no frame 2");
    const Decoded cut_file = decode(cut(file, file.size() / 2));
    EXPECT_FALSE(cut_file.ok);
    EXPECT_EQ(cut_file.err, "it is cut short");
}

TEST(DecodeWebp, LosslessPixelsAndAlphaExactly) {
    const Bytes rgba = rgb_ramp(7, 5, 4);
    const Bytes file = webp_file(7, 5, rgba);
    const Decoded decoded = decode(file);
    ASSERT_TRUE(decoded.ok) << decoded.err;
    ASSERT_EQ(decoded.picture.width, 7);
    // Compares all 7 * 5 * 4 = 140 bytes at once, which also shows that the rows are packed. Every
    // pixel has alpha 200, so a blue that is still 77 shows that colours are not multiplied by
    // alpha.
    EXPECT_EQ(Bytes(decoded.picture.samples8.get(), decoded.picture.samples8.get() + rgba.size()), rgba);
    const Decoded cut_file = decode(cut(file, file.size() - 8));
    EXPECT_FALSE(cut_file.ok);
    EXPECT_EQ(cut_file.err, "it is cut short");
}

namespace {

// Byte by byte: GCC 12 warns of a vector's insert of an empty range.
void append(Bytes* file, const Bytes& more) {
    for (const std::uint8_t byte : more) file->push_back(byte);
}

// Writes the value lowest byte first, as BMP and ICO store numbers: 40 becomes 40, 0, 0, 0. It
// overwrites bytes and does not grow the vector, so the four positions must already exist.
void put32(Bytes* file, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) (*file)[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A 40-byte-header DIB: header, then masks (for bit fields), the colour
// table (blue, green, red, 0) and the pixel data as given.
Bytes dib(int width, int height, int bits, std::uint32_t compression, const Bytes& after_header, const Bytes& pixels) {
    Bytes file(40, 0);
    put32(&file, 0, 40);
    put32(&file, 4, static_cast<std::uint32_t>(width));
    // A negative height marks rows stored top-down. The cast keeps its two's complement bits, so
    // -2 is written as 0xFFFFFFFE.
    put32(&file, 8, static_cast<std::uint32_t>(height));
    file[12] = 1;
    file[14] = static_cast<std::uint8_t>(bits);
    put32(&file, 16, compression);
    // At 8 bits or fewer, after_header is a colour table of four bytes an entry, so the 8 bytes of
    // kTwoColours count as 2 colours. At greater depths it holds masks or nothing, and the count
    // stays 0.
    if (bits <= 8) put32(&file, 32, static_cast<std::uint32_t>(after_header.size() / 4));  // colours used
    append(&file, after_header);
    append(&file, pixels);
    return file;
}

// Puts the 14-byte file header before a DIB. table_bytes must equal the size of the after_header
// given to dib, because the pixel offset is computed from it: 8 bytes of table put the pixels at
// 14 + 40 + 8 = 62.
Bytes bmp(const Bytes& dib_bytes, std::size_t table_bytes) {
    Bytes file(14, 0);
    file[0] = 'B';
    file[1] = 'M';
    put32(&file, 2, static_cast<std::uint32_t>(14 + dib_bytes.size()));
    put32(&file, 10, static_cast<std::uint32_t>(14 + 40 + table_bytes));
    append(&file, dib_bytes);
    return file;
}

// Black and a yellow, as a BMP's table holds them.
const Bytes kTwoColours = {0, 0, 0, 0, 0, 255, 255, 0};
const std::vector<int> kBlack = {0, 0, 0, 255};
const std::vector<int> kYellow = {255, 255, 0, 255};

}  // namespace

TEST(DecodeBmp, EveryFormReadsExactly) {
    // A file and its two opposite corners, which trade places if the rows are read in the wrong
    // vertical order and the columns too.
    struct Case {
        const char* name;
        Bytes file;
        std::vector<int> top_left;
        std::vector<int> bottom_right;
    };
    const Bytes rgb = {10, 20, 30, 40, 50, 60, 70, 80, 90, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // 2 x 2 pictures, stored bottom-up unless the height is negative.
    const Case cases[] = {
        {"24-bit, rows padded", bmp_file_24(3, 2, rgb), {10, 20, 30, 255}, {7, 8, 9, 255}},
        {"1-bit", bmp(dib(2, 2, 1, 0, kTwoColours, {0x40, 0, 0, 0, 0x80, 0, 0, 0}), 8), kYellow, kYellow},
        {"4-bit", bmp(dib(2, 2, 4, 0, kTwoColours, {0x01, 0, 0, 0, 0x10, 0, 0, 0}), 8), kYellow, kYellow},
        {"8-bit top-down", bmp(dib(2, -2, 8, 0, kTwoColours, {1, 0, 0, 0, 0, 0, 0, 0}), 8), kYellow, kBlack},
        {"8-bit run-length", bmp(dib(2, 2, 8, 1, kTwoColours, {2, 0, 0, 0, 0, 2, 1, 0, 1, 1, 0, 1}), 8), {0, 0, 0, 0}, kBlack},
        {"16-bit 5-6-5 bit fields",
         bmp(dib(2, 2, 16, 3, {0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}, {0, 0, 0, 0, 0, 0xF8, 0xFF, 0xFF}), 12),
         {255, 0, 0, 255},
         kBlack},
        {"32-bit with alpha",
         bmp(dib(1, 1, 32, 6, {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF}, {3, 2, 1, 128}), 16),
         {1, 2, 3, 128},
         {1, 2, 3, 128}},
    };
    // In the 1-bit case 0x40 is the bottom row, black then yellow, and 0x80 the top row, yellow
    // then black. The run-length data paints two black pixels, ends the row, moves one pixel
    // right, paints one yellow and stops. The top left pixel is thus skipped, and must come out
    // transparent rather than black.
    for (const Case& c : cases) {
        const Decoded decoded = decode(c.file);
        ASSERT_TRUE(decoded.ok) << c.name << ": " << decoded.err;
        // In the 5-6-5 case the top row starts with the bytes 0 and 0xF8, the value 0xF800: red's
        // five bits are all set and must widen to 255, not stop at 248. In the 32-bit case 3, 2,
        // 1, 128 is blue, green, red, alpha, and the red of 1 is not scaled by the alpha.
        EXPECT_EQ(at(decoded.picture, 0, 0), c.top_left) << c.name;
        EXPECT_EQ(at(decoded.picture, decoded.picture.width - 1, decoded.picture.height - 1), c.bottom_right) << c.name;
    }
}

TEST(DecodeBmp, CutAndUnknownFormsAreRefused) {
    const Bytes file = bmp_file_24(3, 2, Bytes(18, 7));
    // Three pixels fill 9 bytes of a 12-byte row, so the missing byte is padding. The file is
    // refused although no pixel is lost.
    EXPECT_EQ(decode(cut(file, file.size() - 1)).err, "it is cut short");
    // 2 x 2 pixels of 8 bytes each make 32, so the data is complete and the depth is what gets it
    // refused.
    Bytes deep = bmp(dib(2, 2, 64, 0, {}, Bytes(32, 0)), 0);
    EXPECT_EQ(decode(deep).err, "it is a BMP of 64 bits with compression 0, which this program does not read");
    // There are no pixel bytes here at all, so the size must be checked before the length of the
    // data, or the message would speak of a cut file.
    Bytes huge = bmp(dib(100000, 100000, 24, 0, {}, {}), 0);
    EXPECT_EQ(decode(huge).err, "its declared size, 100000 x 100000 pixels, is larger than this program reads");
}

namespace {

// Builds an icon file from pairs of side and image bytes. One number serves as both width and
// height, so the images are square. The layout is a 6-byte header, a 16-byte entry for each image,
// then the images in the same order.
Bytes ico(const std::vector<std::pair<int, Bytes>>& images) {
    Bytes file = {0, 0, 1, 0, static_cast<std::uint8_t>(images.size()), 0};
    // The first image follows all the entries: with two images that is 6 + 32 = 38. A first image
    // of 64 bytes then puts the second at 102.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (const auto& image : images) {
        Bytes entry(16, 0);
        entry[0] = entry[1] = static_cast<std::uint8_t>(image.first);
        entry[4] = 1;
        entry[6] = 32;
        put32(&entry, 8, static_cast<std::uint32_t>(image.second.size()));
        put32(&entry, 12, offset);
        // The offset moves on only after it has been written to this entry, so each entry points
        // at its own image.
        offset += static_cast<std::uint32_t>(image.second.size());
        append(&file, entry);
    }
    for (const auto& image : images) append(&file, image.second);
    return file;
}

}  // namespace

TEST(DecodeIco, TheLargestImageOrTheOneAskedFor) {
    // 2 x 2 at 24 bits, with a mask that makes its top-left pixel
    // transparent (the mask's rows bottom-up too).
    const Bytes small_pixels = {1, 2, 3, 1, 2, 3, 0, 0, 1, 2, 3, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0};
    // Inside an icon a DIB's height counts the colour rows and the mask rows together, so 4 stands
    // for a picture 2 high. The mask's second row belongs to the top, and the high bit of its 0x80
    // hides the left pixel.
    const Bytes small = dib(2, 4, 24, 0, {}, small_pixels);
    PngForm form;
    form.color_type = 6;
    const Bytes large = png_file(3, 3, form, Bytes(36, 9));
    const Bytes file = ico({{2, small}, {3, large}});
    // No frame is asked for, so the 3 x 3 PNG must win although it is listed second.
    const Decoded largest = decode(file);
    ASSERT_TRUE(largest.ok) << largest.err;
    EXPECT_EQ(largest.picture.width, 3);
    DecodeRequest first;
    first.frame = 0;
    const Decoded masked = decode(file, first);
    ASSERT_TRUE(masked.ok) << masked.err;
    EXPECT_EQ(masked.picture.width, 2);
    // The stored bytes 1, 2, 3 are blue, green, red, hence 3, 2, 1. A masked pixel keeps its
    // colour and loses just its alpha.
    EXPECT_EQ(at(masked.picture, 0, 0), (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(at(masked.picture, 1, 1), (std::vector<int>{3, 2, 1, 255}));
    DecodeRequest past;
    past.frame = 2;
    EXPECT_EQ(decode(file, past).err, "it has 2 images, numbered from 0: there is no image 2");
}

TEST(DecodeTga, ReadByTheConvertersOwnDecoding) {
    const TestPicture card = make_test_card(16, 3);
    // Uncompressed true colour, run-length true colour and colour-mapped. The card has 16 * 3 = 48
    // pixels, so its colours always fit an 8-bit index and the mapped form can be exact too.
    for (const int type : {2, 10, 1}) {
        TgaForm form;
        form.image_type = type;
        form.pixel_depth = type == 1 ? 8 : 24;
        const std::vector<std::uint8_t> file = encode_tga(card, form);
        const Decoded decoded = decode(Bytes(file.begin(), file.end()));
        ASSERT_TRUE(decoded.ok) << type << ": " << decoded.err;
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 16; ++x) {
                const std::uint8_t* want = card.pixel(x, y);
                // The card holds blue first, as a TGA does, so the channels are taken in reverse.
                // It carries no alpha to these forms, and 255 is expected.
                EXPECT_EQ(at(decoded.picture, x, y), (std::vector<int>{want[2], want[1], want[0], 255}));
            }
        }
    }
    const std::vector<std::uint8_t> whole = encode_tga(card, TgaForm{});
    // 16 * 3 pixels of 3 bytes make 144, and five fewer leave 139. The numbers in the message work
    // out only if the encoded file ends with its pixels, with nothing after them.
    EXPECT_EQ(decode(cut(Bytes(whole.begin(), whole.end()), whole.size() - 5)).err,
              "the file ends inside the pixel data (144 bytes needed at least, 139 present)");
}

TEST(DecodePicture, FilesThatAreNoPictureHereAreNamed) {
    const std::string text = "Dear reader, this is a letter.\n";
    const std::string hex = "+ 10 00000000 00112233445566778899AABBCCDDEEFF\n";
    const Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
    EXPECT_EQ(decode(Bytes(hex.begin(), hex.end())).err, "it is a hex load file, not a picture: name the picture first and the file to write second");
    EXPECT_EQ(decode(tiff).err, "it is a TIFF picture, which this program does not read: convert it to PNG first");
    const std::string firmware = ":10010000214601360121470136007EFE09D2190140\r\n:00000001FF\r\n";
    EXPECT_EQ(decode(Bytes(firmware.begin(), firmware.end())).err, "it is an Intel HEX file, not a picture");
    const Bytes pcx = {0x0A, 5, 1, 8, 0, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(decode(pcx).err, "it is a PCX picture, which this program does not read: convert it to PNG first");
    // A TGA has no signature at its start, so a file that nothing else recognises is tried as one.
    // The message ends with that attempt's own complaint, so just its beginning is compared.
    const std::string refused = decode(Bytes(text.begin(), text.end())).err;
    EXPECT_EQ(refused.rfind("it is not a picture that this program reads (PNG, JPEG, GIF, WebP, BMP, ICO, SVG or TGA): read as a TGA, ", 0), 0u)
        << refused;
}

TEST(DecodeSvg, DrawnAtThePlacedSizeWithItsTransparency) {
    const std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"50\"><rect x=\"0\" y=\"0\" width=\"50\" height=\"50\" "
        "fill=\"#ff0000\"/></svg>";
    DecodeRequest request;
    request.display_width = 40;
    request.display_height = 40;
    // A 100 x 50 drawing in a 40 x 40 box is scaled by 0.4 to 40 x 20. The red half then covers
    // columns 0 to 19, so x = 5 is inside it and x = 35 is on the undrawn side.
    const Decoded decoded = decode(Bytes(svg.begin(), svg.end()), request);
#if defined(TGAHEX_HAVE_RSVG)
    ASSERT_TRUE(decoded.ok) << decoded.err;
    EXPECT_EQ(decoded.picture.width, 40);
    EXPECT_EQ(decoded.picture.height, 20);
    EXPECT_EQ(at(decoded.picture, 5, 10), (std::vector<int>{255, 0, 0, 255}));
    // Only alpha is compared, since an undrawn pixel has no colour that matters.
    EXPECT_EQ(at(decoded.picture, 35, 10)[3], 0);
#else
    // A build without the SVG library must still recognise the file, and its refusal has to name
    // the rsvg-convert tool so that the user has a way forward.
    EXPECT_FALSE(decoded.ok);
    EXPECT_NE(decoded.err.find("rsvg-convert"), std::string::npos);
#endif
}
