// The formats that a system library decodes: on Linux Debian's libraries
// (libspng, libjpeg-turbo, giflib, libwebp, librsvg, lcms2 for ICC profiles
// and CMYK), on Windows the Windows Imaging Component. BMP, ICO and TGA are
// read by the program's own code on both, ICO's PNG images through
// decode_png.
//
// Each takes the whole file's bytes and the request, fills *out (RGBA, 8 or
// 16 bits, sRGB, rows as stored with the EXIF orientation beside them) and
// returns true, or returns false with the reason's words in *err.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "decode/decode_request.h"

bool decode_png(const std::uint8_t* bytes, std::size_t size, const DecodeRequest& request, SrgbPicture* out, std::string* err);
bool decode_jpeg(const std::uint8_t* bytes, std::size_t size, const DecodeRequest& request, SrgbPicture* out, std::string* err);
bool decode_gif(const std::uint8_t* bytes, std::size_t size, const DecodeRequest& request, SrgbPicture* out, std::string* err);
bool decode_webp(const std::uint8_t* bytes, std::size_t size, const DecodeRequest& request, SrgbPicture* out, std::string* err);
// Where no SVG renderer was built in, false with a reason that names what
// reads SVG instead.
bool decode_svg(const std::uint8_t* bytes, std::size_t size, const DecodeRequest& request, SrgbPicture* out, std::string* err);
