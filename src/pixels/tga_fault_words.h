// The words for a fault that tga_check_header found, shared by the loader
// and tgaprepare's TGA decoder so that both refuse a file alike.
#pragma once

#include <cstdint>
#include <string>

#include "formats/tga_format.h"

// Sets *reason to the fault's words (empty for kNone); header, layout and
// file_size as tga_check_header had them.
void tga_word_fault(TgaHeaderFault fault, const TgaHeader& header, const TgaLayout& layout, std::uint64_t file_size, std::string* reason);
