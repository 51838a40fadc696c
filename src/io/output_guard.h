// How both programs begin and end their output: the output is opened first,
// without emptying it, and what writing would destroy is refused on the
// very file that was opened (the input, a picture), before anything is
// emptied; a failed finish is put in words. The lines are the drivers' to
// print.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "io/output_file.h"
#include "platform/platform.h"

// Which existing files the output may replace.
enum class OutputKeeps {
    kTheInputAndPictures,            // tgahex: no picture at all
    kTheInputAndOthersPictures,      // hexpreview: its own earlier previews only
    kTheInputAndUnpreparedPictures,  // tgaprepare's TGA: its own earlier TGAs only
    // hexpreview's C header: a new or empty file, or a header it wrote, its
    // first line's check right (formats/preview_mark.h).
    kAllButItsOwnHeaders,
    // hexpreview's .bin: a new or empty file only. Raw memory carries no
    // mark, and nothing in it tells the user's from the program's.
    kAllButEmptyFiles,
};

// What the checks keep: the input as it was opened, how the refusal names
// it ("input image", "input file"), and which pictures stay.
struct OutputChecks {
    PlatformFileIdentity input;
    const char* input_name;
    OutputKeeps keeps;
};

// The output between the checks and the writing.
struct GuardedOutput {
    OutputFile file;
    std::string open_failure;  // the console line of an open that failed, for output_guard_take
};

// Opens the output without emptying it and makes the checks on the file
// opened: false when writing would destroy the input or (by keeps) a
// picture, or when the file holds bytes that cannot be read to tell; *line
// then holds the console line that says so, and nothing was created or
// changed. When the output cannot be opened at all, the checks are made on
// the name (nothing is at risk then) and a failure that they do not refuse
// is kept for output_guard_take, so that it is told after the lines that
// come before the open.
bool output_guard_check(const char* output_path, const OutputChecks& checks, GuardedOutput* output, std::string* line);

// Takes the checked output for writing (output_take): false when it cannot
// be had, with nothing created or changed; *line then says why.
bool output_guard_take(const char* output_path, const OutputChecks& checks, GuardedOutput* output, std::string* line);

// Finishes the output (output_finish). False when a write or the close
// failed; *line is then the console line that says so, or empty when the
// output is standard output, where the line would land among what was
// written.
bool output_guard_finish(OutputFile* output, const char* output_path, std::string* line);

// The words for a file that holds a picture ("a PNG picture", "a TGA
// picture": a picture signature, a TGA 2.0 footer, or a TGA header that the
// loader accepts or would were the file not cut short), from its first
// count bytes (up to kSignatureWindowBytes), its size and its last 18 bytes
// (tail; null when they are not at hand); null for any other file.
const char* held_picture_name(const std::uint8_t* first, std::size_t count, std::uint64_t file_size, const std::uint8_t* tail);
