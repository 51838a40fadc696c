// Reading the user's picture, whatever its format, into an SrgbPicture.
//
// Every byte of the file is untrusted: sizes are checked before memory is
// taken, decoders are held to kMaxDecodedPixels, and a file that is cut
// short or damaged is refused with a line that says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "decode/decode_request.h"
#include "engine/srgb_picture.h"

// Decodes the file's bytes. False when the file is no picture that can be
// read here, is damaged or cut short, or is too large; *err then holds the
// reason as the console line's words (no "tgaprepare: " in front).
bool decode_picture(const std::uint8_t* bytes, std::size_t size, const DecodeRequest& request, SrgbPicture* out, std::string* err);
