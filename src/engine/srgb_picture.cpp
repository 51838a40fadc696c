#include "engine/srgb_picture.h"

#include <new>

#include "io/failure_reason.h"

bool srgb_picture_allocate(int width, int height, int bits, SrgbPicture* picture, std::string* err) {
    if (width <= 0 || height <= 0 || (bits != 8 && bits != 16)) {
        set_reason(err, "a picture of %d x %d pixels at %d bits cannot be held", width, height, bits);
        return false;
    }
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (pixels > kMaxDecodedPixels) {
        set_reason(err, "its size, %d x %d pixels, is larger than this program reads", width, height);
        return false;
    }
    const std::size_t samples = static_cast<std::size_t>(pixels * 4);
    picture->samples8.reset();
    picture->samples16.reset();
    if (bits == 8) {
        picture->samples8.reset(new (std::nothrow) std::uint8_t[samples]);
    } else {
        picture->samples16.reset(new (std::nothrow) std::uint16_t[samples]);
    }
    if (picture->samples8 == nullptr && picture->samples16 == nullptr) {
        set_reason(err, "memory for its %d x %d pixels cannot be had", width, height);
        return false;
    }
    picture->width = width;
    picture->height = height;
    picture->bits = bits;
    picture->orientation = 1;
    return true;
}
