// Small pictures of every format that tgaprepare reads, written by the
// formats' own encoders (libspng, libjpeg-turbo, giflib, libwebp) or by
// hand (BMP, ICO), for the decoders' tests and the fuzzer's seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

struct PngForm {
    int color_type = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    int bit_depth = 8;
    bool interlaced = false;
    Bytes palette;  // red, green, blue triples
    Bytes trns;     // palette alphas
};
// samples: the rows as the PNG stores them (16-bit samples big-endian).
Bytes png_file(int width, int height, const PngForm& form, const Bytes& samples);
// The signature and a header chunk declaring width x height, nothing more.
Bytes png_header_only(std::uint32_t width, std::uint32_t height);

struct JpegForm {
    int components = 3;  // 1 grey, 3 RGB (stored as YCbCr), 4 CMYK
    bool progressive = false;
    int exif_orientation = 0;  // 0: no APP1
    int quality = 95;
};
// samples: width x height x components bytes (CMYK as Adobe stores it,
// inverted: 255 no ink).
Bytes jpeg_file(int width, int height, const JpegForm& form, const Bytes& samples);

struct GifFrame {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int disposal = 0;      // 0 none, 1 leave, 2 background, 3 previous
    int transparent = -1;  // the transparent index, or -1
    Bytes indices;
};
// A GIF with the given logical screen and a global table of palette's
// red, green, blue triples (a power of two of them).
Bytes gif_file(int width, int height, const Bytes& palette, const std::vector<GifFrame>& frames);

// A lossless WebP of RGBA samples.
Bytes webp_file(int width, int height, const Bytes& rgba);

// A BMP of 24-bit rows, given top first as RGB, stored bottom-up.
Bytes bmp_file_24(int width, int height, const Bytes& rgb);
