// Writes the seed corpus of the decoders' fuzzer: a small picture of each
// format that tgaprepare reads, in its usual forms.
//
//   make_decode_seeds DIRECTORY
#include <cstdio>
#include <string>

#include "picture_files.h"
#include "tga_writer.h"

namespace {

// Fills width x height x channels bytes with multiples of 37 cut to a byte: 0, 37, 74, and at i =
// 7 259 becomes 3. As 37 is odd, all 256 values appear before the sequence repeats. A 16-bit RGB
// picture asks for 6 channels, two bytes for each sample.
Bytes ramp(int width, int height, int channels) {
    Bytes samples;
    for (int i = 0; i < width * height * channels; ++i) samples.push_back(static_cast<std::uint8_t>(i * 37));
    return samples;
}

// The file is closed even after a short write, and the close must succeed too, since buffered
// bytes may reach the disk only then.
bool write(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: make_decode_seeds DIRECTORY\n");
        return 2;
    }
    // The directory must already exist: fopen creates the file but no folders.
    const std::string directory = std::string(argv[1]) + "/";
    PngForm rgba;
    rgba.color_type = 6;
    PngForm interlaced16;
    interlaced16.bit_depth = 16;
    interlaced16.interlaced = true;
    PngForm palette;
    palette.color_type = 3;
    // Entry 0 is red and entry 1 green. The single trns byte makes red fully transparent; green
    // has no trns entry and so stays opaque.
    palette.palette = {255, 0, 0, 0, 255, 0};
    palette.trns = {0};
    JpegForm progressive;
    progressive.progressive = true;
    progressive.exif_orientation = 6;
    JpegForm cmyk;
    cmyk.components = 4;
    const Bytes gif_palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    // The first frame has 16 indices for the full 4x4 canvas, the second only four for a 2x2 area,
    // so a decoder must combine the second with what is already there.
    const std::vector<GifFrame> frames = {GifFrame{0, 0, 4, 4, 2, -1, Bytes(16, 1)}, GifFrame{1, 1, 2, 2, 3, 0, Bytes{0, 2, 3, 2}}};
    const std::vector<std::uint8_t> tga = encode_tga(make_test_card(16, 3), TgaForm{});
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"20\"><circle cx=\"10\" cy=\"10\" r=\"8\"/></svg>";
    const struct {
        const char* name;
        Bytes bytes;
    } seeds[] = {
        {"rgba.png", png_file(5, 4, rgba, ramp(5, 4, 4))},
        {"interlaced16.png", png_file(5, 4, interlaced16, ramp(5, 4, 6))},
        {"palette.png", png_file(4, 2, palette, Bytes{0, 1, 1, 0, 1, 0, 0, 1})},
        {"baseline.jpg", jpeg_file(20, 12, JpegForm{}, ramp(20, 12, 3))},
        {"progressive.jpg", jpeg_file(20, 12, progressive, ramp(20, 12, 3))},
        {"cmyk.jpg", jpeg_file(16, 8, cmyk, ramp(16, 8, 4))},
        {"frames.gif", gif_file(4, 4, gif_palette, frames)},
        {"lossless.webp", webp_file(6, 5, ramp(6, 5, 4))},
        {"picture.bmp", bmp_file_24(3, 2, ramp(3, 2, 3))},
        {"picture.tga", Bytes(tga.begin(), tga.end())},
        {"picture.svg", Bytes(svg.begin(), svg.end())},
    };
    // Stops at the first seed that cannot be written; those written before it stay in the
    // directory.
    for (const auto& seed : seeds) {
        if (!write(directory + seed.name, seed.bytes)) {
            std::printf("make_decode_seeds: cannot write %s%s\n", directory.c_str(), seed.name);
            return 1;
        }
    }
    return 0;
}
