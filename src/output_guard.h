// How both programs begin and end their output: an output that writing
// would destroy is refused, and only then opened, since opening empties it;
// a failed finish is put in words. The lines are the drivers' to print.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "output_file.h"

// Which existing files the output may replace.
enum class OutputKeeps {
    kTheInputAndPictures,        // tgahex: no picture at all
    kTheInputAndOthersPictures,  // hexpreview: its own earlier previews only
};

// The checks, made before the output is opened: false when writing would
// destroy the input or (by keeps) a picture; *line then holds the console
// line that says so. input_name is how the line names the input ("input
// image", "input file").
bool output_may_be_written(const char* input_path, const char* output_path, const char* input_name, OutputKeeps keeps, std::string* line);

// Opens the output that the checks let through (output_open). False when it
// cannot be opened, with nothing created or changed; *line then says why.
bool output_guard_open(const char* output_path, OutputFile* output, std::string* line);

// Finishes the output (output_finish). False when a write or the close
// failed; *line is then the console line that says so, or empty when the
// output is standard output, where the line would land among what was
// written.
bool output_guard_finish(OutputFile* output, const char* output_path, std::string* line);

// The words for a file that holds a picture ("a PNG picture", "a TGA
// picture"), from its first count bytes (up to kSignatureWindowBytes) and
// its size; null for any other file.
const char* picture_name(const std::uint8_t* first, std::size_t count, std::uint64_t file_size);

// What an existing output holds, for the rules above. A picture is a file
// with a picture signature, or one whose header and size the TGA loader
// accepts; a preview is such a picture with hexpreview's mark. An empty
// file, a hex load file, any other file and anything that is not a regular
// file (a device, a FIFO) hold none.
enum class OutputHolds { kNoPicture, kPicture, kPreview };
OutputHolds output_holds(const char* utf8_path);
