// The hex load file (hex_format.h): written from a picture, and read back.
#pragma once

#include <cstdint>
#include <string>

#include "formats/hex_format.h"
#include "io/input_file.h"
#include "io/output_file.h"
#include "pixel_buffer.h"

// Writes the records for a width x height picture. width x height must be a
// multiple of 16 (the driver refuses widths that are not), so that every
// record is whole. A failed write ends the writing; the output keeps its
// error for output_finish.
void write_hex_records(OutputFile* output, const std::uint8_t* pixels, int width, int height);

// Reads a hex load file back, strictly: every record as write_hex_records
// writes it, addresses from 0 in steps of 16, each line ended by CR LF (or a
// bare LF), nothing after the last record. The input's size bounds the
// memory taken. Returns the memory's bytes (to be released with std::free)
// and their number, or null; *reason then says where and what.
std::uint8_t* read_hex_records(InputFile* input, std::uint64_t* byte_count, std::string* reason);
