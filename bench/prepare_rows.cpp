/*
 * Generates one large photo, times each tool on it and prints two tables of medians. The photo is
 * written as a TGA, then turned into a JPEG if convert is there, and whichever results is the
 * input shared by the tools. Each tool is a pair of command lines plus the times they gather, run
 * in turn round by round. A second set of runs times tgaprepare alone, once per dithering kind,
 * always on the TGA. The working files are removed at the end.
 */
#include "prepare_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tga_writer.h"

namespace {

// The size of a large camera's photo; its width is a multiple of 16, so
// that every tool's own-size TGA converts as it is.
constexpr int kPhotoWidth = 8000;
constexpr int kPhotoHeight = 5300;

// Each is passed as it stands to tgaprepare's --dither, and the rows are printed in this order.
const char* const kDitherKinds[] = {"floyd-steinberg", "sierra-lite", "atkinson", "bayer4", "bayer8", "blue-noise", "nearest", "none"};

// Pillow doing the same steps; the palette is the 256 colours, as the
// 16 x 16 picture holds them.
constexpr char kPillowScript[] = R"(import sys
from PIL import Image, ImageOps
source, palette, output, size = sys.argv[1:5]
picture = ImageOps.exif_transpose(Image.open(source)).convert("RGB")
if size != "own":
    width, height = (int(side) for side in size.split("x"))
    picture.thumbnail((width, height), Image.LANCZOS)
    display = Image.new("RGB", (width, height), "white")
    display.paste(picture, ((width - picture.width) // 2, (height - picture.height) // 2))
    picture = display
colours = Image.open(palette).convert("RGB")
table = Image.new("P", (1, 1))
table.putpalette([channel for pixel in colours.getdata() for channel in pixel])
dither = getattr(Image, "Dither", Image).FLOYDSTEINBERG
picture.quantize(palette=table, dither=dither).convert("RGB").save(output)
)";

// Sorts its own copy, so the caller's times keep their order. An even count gives the upper of the
// two middle values: 1.0 and 3.0 give 3.0. No values give 0.
double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A picture with a photo's smooth shading and fine grain, seeded.
TestPicture make_photo() {
    TestPicture photo;
    photo.width = kPhotoWidth;
    photo.height = kPhotoHeight;
    photo.bgra.resize(static_cast<std::size_t>(kPhotoWidth) * kPhotoHeight * 4);
    std::uint32_t seed = 12345;
    for (int y = 0; y < kPhotoHeight; ++y) {
        for (int x = 0; x < kPhotoWidth; ++x) {
            // Unsigned arithmetic wraps at 32 bits, which this generator relies on. The grain is
            // taken from the top byte because the low bits of such a sequence repeat after short
            // periods.
            seed = seed * 1664525u + 1013904223u;
            const double grain = static_cast<double>(seed >> 24) / 255.0 * 24 - 12;
            const double u = static_cast<double>(x) / kPhotoWidth;
            const double v = static_cast<double>(y) / kPhotoHeight;
            // Red, green and blue, each between 0 and 1, at frequencies that differ so the
            // channels do not rise and fall together.
            const double shade[3] = {std::sin(u * 7 + v * 3) * 0.5 + 0.5, std::sin(u * 2 - v * 9 + 1) * 0.5 + 0.5, u * (1 - v)};
            std::uint8_t* pixel = photo.pixel(x, y);
            // Index 2 - c turns red, green, blue into the stored blue, green, red. With grain of
            // -12 to 12 the sum can reach from -12 to 267, and converting a double outside 0 to
            // 255 to a byte is undefined, hence the clamp.
            for (int c = 0; c < 3; ++c) pixel[2 - c] = static_cast<std::uint8_t>(std::clamp(shade[c] * 255 + grain, 0.0, 255.0));
            pixel[3] = 255;
        }
    }
    return photo;
}

// One row of the first table. Both command lines are fixed before the timing starts, and each
// round adds one entry to both lists of times.
struct Tool {
    const char* name;
    std::vector<std::string> small;  // the photo to 320 x 240
    std::vector<std::string> own;    // at its own size
    std::vector<double> small_times;
    std::vector<double> own_times;
};

std::vector<std::string> magick_steps(const std::string& input, const std::string& palette, const std::string& output, bool small) {
    std::vector<std::string> command = {"convert", input,    "-auto-orient", "-colorspace", "sRGB", "-background",
                                        "white",   "-alpha", "remove",       "-alpha",      "off"};
    // The > shrinks only a picture larger than the box and keeps its proportions: 8000 x 5300
    // becomes 320 x 212. The extent then adds 14 white rows above and below to reach 240.
    if (small) command.insert(command.end(), {"-resize", "320x240>", "-gravity", "center", "-extent", "320x240"});
    // The dither setting comes before -remap because convert applies settings to the operations
    // that follow them.
    command.insert(command.end(), {"-dither", "FloydSteinberg", "-remap", palette, "-type", "TrueColor", "-orient", "TopLeft", output});
    return command;
}

}  // namespace

bool run_prepare_rows(const PrepareBench& bench, TimedRun timed) {
    const std::string tga = bench.dir + "photo.tga";
    const std::string jpeg = bench.dir + "photo.jpg";
    const std::string script = bench.dir + "make-tga.py";
    const bool magick = std::system("command -v convert >/dev/null 2>&1") == 0;
    // Asks the same interpreter that the Pillow row runs, so a different python3 on the PATH
    // cannot change the answer.
    const bool pillow = std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
    std::printf("\ngenerating a %d x %d photo in %s\n", kPhotoWidth, kPhotoHeight, bench.dir.c_str());
    write_bytes(tga, encode_tga(make_photo(), TgaForm{}));
    int status = 0;
    bool have_jpeg = false;
    if (magick) {
        // The returned time is dropped: making the JPEG is preparation and belongs to no row.
        timed({"convert", tga, "-quality", "90", jpeg}, &status);
        have_jpeg = status == 0;
    }
    if (!have_jpeg) std::printf("ImageMagick is not installed or wrote no JPEG: the photo stays a TGA, and convert's rows are left out\n");
    write_text(script, kPillowScript);
    const std::string input = have_jpeg ? jpeg : tga;
    std::vector<Tool> tools;
    // tgaprepare has to stay first, because the ratios in the table divide by the times of
    // tools[0].
    tools.push_back({"tgaprepare",
                     {bench.tgaprepare, "--size", "320x240", input, bench.dir + "small.tga"},
                     {bench.tgaprepare, input, bench.dir + "own.tga"},
                     {},
                     {}});
    if (have_jpeg) {
        tools.push_back({"convert",
                         magick_steps(input, bench.palette, bench.dir + "small-magick.tga", true),
                         magick_steps(input, bench.palette, bench.dir + "own-magick.tga", false),
                         {},
                         {}});
    }
    if (pillow) {
        tools.push_back({"Pillow",
                         {"/usr/bin/python3", script, input, bench.palette, bench.dir + "small-pillow.tga", "320x240"},
                         {"/usr/bin/python3", script, input, bench.palette, bench.dir + "own-pillow.tga", "own"},
                         {},
                         {}});
    } else {
        std::printf("Pillow (python3-pil) is not installed: its rows are left out\n");
    }
    bool right = true;
    // At most three rounds, however many the caller asks for: 7 becomes 3, while 2 stays 2.
    const int runs = std::min(bench.runs, 3);
    for (int run = 0; run < runs; ++run) {
        for (Tool& tool : tools) {
            tool.small_times.push_back(timed(tool.small, &status));
            // One failure keeps this false to the end, but the remaining runs still go on and the
            // tables are still printed.
            right = right && status == 0;
            tool.own_times.push_back(timed(tool.own, &status));
            right = right && status == 0;
        }
    }
    std::printf("\nthe photo (%s, %d x %d) to a TGA, the same steps by each tool, medians of %d interleaved runs\n", have_jpeg ? "JPEG" : "TGA",
                kPhotoWidth, kPhotoHeight, runs);
    std::printf("%-12s %14s %12s %16s %12s\n", "tool", "to 320x240 s", "/tgaprepare", "at own size s", "/tgaprepare");
    for (const Tool& tool : tools) {
        const double small = median_of(tool.small_times);
        const double own = median_of(tool.own_times);
        // The ratio columns show how many times tgaprepare's time a tool took, so the first row
        // reads 1.00 and a larger figure means slower.
        std::printf("%-12s %14.2f %12.2f %16.2f %12.2f\n", tool.name, small, small / median_of(tools[0].small_times), own,
                    own / median_of(tools[0].own_times));
    }

    std::printf("\neach kind of dithering, the photo as a TGA at its own size, medians of %d runs\n", runs);
    std::printf("%-16s %10s %14s\n", "dithering", "seconds", "megapixels/s");
    // 8000 x 5300 is 42.4 megapixels, so a median of 0.5 s prints as 84.8 a second.
    const double megapixels = static_cast<double>(kPhotoWidth) * kPhotoHeight / 1e6;
    for (const char* kind : kDitherKinds) {
        std::vector<double> times;
        for (int run = 0; run < runs; ++run) {
            // Reads the TGA even when a JPEG exists, which keeps JPEG decoding out of the
            // comparison between kinds.
            times.push_back(timed({bench.tgaprepare, "--dither", kind, tga, bench.dir + "dithered.tga"}, &status));
            right = right && status == 0;
        }
        std::printf("%-16s %10.2f %14.1f\n", kind, median_of(times), megapixels / median_of(times));
    }
    // Some of these exist only when convert or Pillow ran; the result of remove is ignored, so an
    // absent one does no harm.
    for (const char* file : {"photo.tga", "photo.jpg", "make-tga.py", "small.tga", "own.tga", "small-magick.tga", "own-magick.tga",
                             "small-pillow.tga", "own-pillow.tga", "dithered.tga"}) {
        std::remove((bench.dir + file).c_str());
    }
    if (!right) std::printf("a tgaprepare, convert or Pillow run failed\n");
    return right;
}
