// A picture as a decoder gives it: sRGB-encoded red, green, blue and
// straight (not premultiplied) alpha, stored rows as the file holds them,
// with the EXIF orientation that says how they stand upright.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The most pixels one decoded picture may have: 2^28 (268 megapixels, above
// every camera's), 2 GiB at 16 bits a sample, so that a declared size is
// refused before memory is taken and every byte count fits in 64 bits.
constexpr std::uint64_t kMaxDecodedPixels = std::uint64_t{1} << 28;

struct SrgbPicture {
    int width = 0;
    int height = 0;
    // 8: samples8 holds width x height x 4 bytes (R, G, B, A); 16: samples16
    // holds as many 16-bit samples, 65535 full. The other stays null.
    int bits = 8;
    std::unique_ptr<std::uint8_t[]> samples8;
    std::unique_ptr<std::uint16_t[]> samples16;
    // EXIF orientation, 1 to 8: 1 upright; 6 the stored picture must turn
    // 90 degrees clockwise, 8 counter-clockwise, 3 by 180; 2, 4, 5, 7 the
    // same with a mirror (as EXIF defines them).
    int orientation = 1;
};

// Takes memory for a width x height picture of bits 8 or 16: false when the
// size is above kMaxDecodedPixels or the memory cannot be had (*err says
// which). The samples are the decoder's to set; orientation starts at 1.
bool srgb_picture_allocate(int width, int height, int bits, SrgbPicture* picture, std::string* err);
