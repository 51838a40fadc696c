// The memory of a decoded picture, refused above kMaxDecodedPixels before
// any is taken.
#include "engine/srgb_picture.h"

#include <new>

bool srgb_picture_allocate(int width, int height, int bits, SrgbPicture* picture, std::string* err) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (bits != 8 && bits != 16) {
        *err = "a picture of " + std::to_string(bits) + " bits a sample cannot be held";
        return false;
    }
    if (width < 0 || height < 0 || static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxDecodedPixels) {
        *err = "the picture is " + size + " pixels, more than can be read (at most " + std::to_string(kMaxDecodedPixels) + " pixels)";
        return false;
    }
    const std::uint64_t samples = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
    // Zeroed, so that rows a decoder leaves unwritten are transparent, never
    // what the memory held before.
    picture->samples8.reset();
    picture->samples16.reset();
    if (bits == 8) {
        picture->samples8.reset(new (std::nothrow) std::uint8_t[samples]());
    } else {
        picture->samples16.reset(new (std::nothrow) std::uint16_t[samples]());
    }
    if (picture->samples8 == nullptr && picture->samples16 == nullptr) {
        *err = "not enough memory for a picture of " + size + " pixels";
        return false;
    }
    picture->width = width;
    picture->height = height;
    picture->bits = bits;
    picture->orientation = 1;
    return true;
}
