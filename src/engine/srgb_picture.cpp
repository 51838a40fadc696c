/*
 * Gives a picture uninitialised room for four samples a pixel, 8 or 16 bits each, once its size
 * and depth pass the checks; a refused size or depth leaves the picture as it was.
 */
#include "engine/srgb_picture.h"

#include <new>
#include <string>

bool srgb_picture_allocate(int width, int height, int bits, SrgbPicture* picture, std::string* err) {
    // The words built here: the engine takes nothing but the standard library.
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (width <= 0 || height <= 0 || (bits != 8 && bits != 16)) {
        *err = "a picture of " + size + " at " + std::to_string(bits) + " bits cannot be held";
        return false;
    }
    // Widened before multiplying: 65536 x 65536 is 2^32, which a 32-bit int cannot hold.
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (pixels > kMaxDecodedPixels) {
        *err = "its size, " + size + ", is larger than this program reads";
        return false;
    }
    const std::size_t samples = static_cast<std::size_t>(pixels * 4);
    // Both buffers go before the new one is asked for, so that the null test below cannot take an
    // old one for it, and only the depth asked for has samples.
    picture->samples8.reset();
    picture->samples16.reset();
    if (bits == 8) {
        picture->samples8.reset(new (std::nothrow) std::uint8_t[samples]);
    } else {
        picture->samples16.reset(new (std::nothrow) std::uint16_t[samples]);
    }
    if (picture->samples8 == nullptr && picture->samples16 == nullptr) {
        *err = "memory for its " + size + " cannot be had";
        return false;
    }
    picture->width = width;
    picture->height = height;
    picture->bits = bits;
    picture->orientation = 1;
    return true;
}
