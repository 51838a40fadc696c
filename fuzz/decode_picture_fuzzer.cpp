// libFuzzer target: any bytes as the user's picture for tgaprepare, through
// the dispatcher to every decoder, once at the picture's own size and once
// for a small display (a JPEG's reduction, an SVG's placed size, a later
// frame). Built with AddressSanitizer and UBSan, so any read or write
// outside a buffer, overflow or undefined behaviour is a finding.
#include <cstdint>
#include <string>

#include "decode/decode_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string err;
    SrgbPicture picture;
    decode_picture(data, size, DecodeRequest{}, &picture, &err);
    DecodeRequest small;
    small.frame = 1;
    small.display_width = 24;
    small.display_height = 16;
    small.fit = Fit::kCover;
    small.sideways = size % 2 == 1;
    SrgbPicture reduced;
    decode_picture(data, size, small, &reduced, &err);
    return 0;
}
