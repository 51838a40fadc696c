// What the decoders share: the words of their refusals, the size check made
// before any memory is taken, the size a reduced decoding must still cover,
// and the decoders of the program's own (TGA, BMP, ICO), which every
// system builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "decode/decode_picture.h"

// The refusal of a file whose data ends before the picture does.
constexpr char kCutShort[] = "it is cut short";

// True when a picture of width x height may be decoded: both sides above 0
// and the pixels within kMaxDecodedPixels. Else *err says which.
bool decoded_size_allowed(std::uint64_t width, std::uint64_t height, std::string* err);

// Sets *err to "it is damaged: " and the words of what was found.
void set_damaged(std::string* err, const char* what);

// The stored size that still covers what the fit needs of a stored picture
// of width x height: the placed size, in stored terms (transposed: the
// stored rows stand as columns once the picture is upright). The stored
// size itself when the request has no display.
void needed_size(const DecodeRequest& request, int width, int height, bool transposed, int* need_width, int* need_height);

// Reorders blue, green, red, alpha samples into red, green, blue, alpha.
void swap_red_blue(std::uint8_t* samples, std::uint64_t pixels);

// The program's own decoders, with codecs.h's contract. decode_tga sets
// *header when the file starts with a header that it reads, so that a
// refusal can tell a damaged TGA from no TGA.
bool decode_tga(const std::uint8_t* bytes, std::size_t size, SrgbPicture* out, std::string* err, bool* header);
bool decode_bmp(const std::uint8_t* bytes, std::size_t size, SrgbPicture* out, std::string* err);
bool decode_ico(const std::uint8_t* bytes, std::size_t size, const DecodeRequest& request, SrgbPicture* out, std::string* err);

// A device-independent bitmap: the part of a BMP behind its file header,
// and an ICO's images that are no PNG. header_at is where its header
// starts in bytes; pixels_at where the pixels start (a BMP's file header
// says), or 0 for right behind the colour table. In an icon the height is
// that of the picture and its mask, and the mask gives the transparency
// where the pixels have none.
bool decode_dib(const std::uint8_t* bytes, std::size_t size, std::size_t header_at, std::uint64_t pixels_at, bool in_icon, SrgbPicture* out,
                std::string* err);
