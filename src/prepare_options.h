// tgaprepare's command line: the options, in the words of the page and of
// tgahex_add_hex_files, read into the engine's settings and the decoder's
// choice of image.
//
//   tgaprepare [OPTIONS] INPUT OUTPUT.tga|OUTPUT.hex
//
// An option's value follows it as "--opt=value" or as the next argument;
// options and the two operands may come in any order, and "--" ends the
// options, so that a file whose name begins with "-" can be named.
#pragma once

#include <string>

#include "engine/prepare.h"

enum class PreparedOutput { kTga, kHex };

struct PrepareOptions {
    PrepareSettings settings;
    int frame = -1;  // DecodeRequest's: -1 the file's default image
    const char* input = nullptr;
    const char* output = nullptr;
    PreparedOutput output_kind = PreparedOutput::kTga;
};

// The largest --frame: more images than any animation holds, and a number
// that the decoders' counts cannot overflow.
constexpr int kMaxFrameNumber = 65535;

// Reads argv[1..argc). False on a usage error; *why is then the line that
// names the bad word ("tgaprepare: ..."), or empty when an operand is
// missing and the usage line says all.
bool parse_prepare_options(int argc, char** argv, PrepareOptions* options, std::string* why);
