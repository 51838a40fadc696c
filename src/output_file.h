// The run's one output file, from opening to finishing, the same way in both
// programs:
//
//   1. With interrupts held, the file is created new, or else an existing
//      one is opened as it is, without waiting and without emptying it. A
//      FIFO that no one reads yet is waited for with interrupts free: it is
//      never removed, so there is nothing to arm.
//   2. A regular file is locked, so that a second run writing the same file
//      at once is refused and touches nothing; armed for removal, so that an
//      interrupt from now on removes it (through a link, the file it points
//      to); and only then emptied: an interrupt before this point leaves an
//      existing file as it was. A device or a FIFO is neither locked,
//      emptied nor removed. Whatever fails in this step undoes what this
//      run did, so a failed open leaves no file made and none changed.
//   3. Bytes are written in whole blocks; the first write that fails ends
//      the writing, and a regular file is cut back to the whole units
//      (records, rows) written before it.
//   4. Finishing closes the file and disarms removal: complete or failed,
//      the file then stays, unless the caller discards what it created.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform.h"

struct OutputFile {
    PlatformFile file;
    bool created;             // this run made the file
    bool is_standard_output;  // the console lines would land in it
    bool is_regular;          // a regular file, which can be cut back
    int error;                // the first failed write's error number; 0 while all went well
    std::uint64_t written;    // bytes written so far
    // What a failed write leaves: the bytes before first_unit_at, then whole
    // units of unit_bytes (none: whatever was written).
    std::uint64_t first_unit_at;
    std::uint64_t unit_bytes;
};

// Opens path as above. False when it cannot be opened; nothing was then
// created or changed, and *reason holds the system's words for why.
bool output_open(const char* utf8_path, OutputFile* output, std::string* reason);

// Writes all count bytes. False once a write has failed; nothing more is
// written after that.
bool output_write(OutputFile* output, const void* bytes, std::size_t count);

// From now on, should a write fail, a regular file is cut back to the
// bytes before first_unit_at and the whole units of unit_bytes after them
// (none at all when the first part is not whole).
void output_keep_whole(OutputFile* output, std::uint64_t first_unit_at, std::uint64_t unit_bytes);

// Closes the output and disarms removal. False when a write or the close
// failed; *reason then says why.
bool output_finish(OutputFile* output, std::string* reason);

// After a failed finish: removes the file again if this run created it (a
// partial picture is worse than none); a file that was there before, a
// device or a FIFO stays.
void output_discard_created(const OutputFile& output);
