// Writing a memory image as it is: the bytes that the records put into
// memory, in address order, and nothing else (no header, no mark), as
// objcopy -I binary and a flash programmer take a raw image.
#pragma once

#include <cstdint>

#include "io/output_file.h"

// Writes the count bytes of memory. A failed write leaves the file empty
// rather than a part of the image. False when a write failed (the output
// keeps the error).
bool write_memory_bin(OutputFile* output, const std::uint8_t* memory, std::uint64_t count);
