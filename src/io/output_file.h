// The run's one output file, from opening to finishing, the same way in both
// programs:
//
//   1. With interrupts held, the file is created new, or else an existing
//      one is opened as it is, without emptying it: a regular file for
//      reading too where the user may, so that what it holds can be checked
//      on the very file that is to be written (output_read_start), however
//      its name changes meanwhile. Only a file that the exclusive create
//      made counts as this run's: a name that names nothing a moment after
//      it refused the create is tried again, and whatever is found there
//      is an existing file. A file that this run made is locked and armed
//      for removal at once; should that not be possible, it is removed
//      again and the open fails. A FIFO that no one reads yet is opened
//      later, by output_open_waiting, with interrupts free: it is never
//      removed, so there is nothing to arm.
//   2. Taking the file: a regular file or a FIFO is locked (output_lock),
//      so that a second run writing the same file at once is refused and
//      touches nothing, as is one that finds a file that another run is
//      making (the run that makes a file is the first to lock it, so what a
//      failed run leaves of a file that no run found there is removed by
//      the run that made it); then (output_take) a regular file's name must
//      still name the locked file (else another run has replaced or removed
//      it, and this run is refused as if locked out); it is armed for
//      removal, so that an interrupt from now on removes it (through a
//      link, the file it points to), and only then emptied: an interrupt
//      before this point leaves an existing file as it was. Arming that
//      cannot be made refuses the run before anything is emptied. A device
//      or a FIFO is neither emptied nor removed. Whatever fails undoes what
//      this run did, so a failed open leaves no file made and none changed.
//   3. Bytes are written in whole blocks; the first write that fails ends
//      the writing, and a regular file is cut back to the whole units
//      (records, rows) written before it.
//   4. Finishing closes the file and disarms removal: complete or failed,
//      the file then stays, unless the caller discards what it created.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

struct OutputFile {
    PlatformFile file;
    PlatformFileKind kind;
    PlatformFileIdentity identity;
    std::uint64_t size_at_open;  // what a regular file held when it was opened
    bool created;                // this run made the file
    bool locked;                 // this run holds the file's lock
    bool left_behind;            // made, and left: which file it is could not be told
    bool readable;               // opened for reading too
    bool waiting_for_reader;     // a FIFO without a reader, for output_open_waiting
    bool is_standard_output;     // the console lines would land in it
    int error;                   // the first failed write's error number; 0 while all went well
    std::uint64_t written;       // bytes written so far
    // What a failed write leaves: the bytes before first_unit_at, then whole
    // units of unit_bytes (none: whatever was written).
    std::uint64_t first_unit_at;
    std::uint64_t unit_bytes;
};

// Opens path as above, steps 1 and 2, with no checks. False when it cannot
// be opened; nothing was then created or changed, and *reason holds the
// system's words for why.
bool output_open(const char* utf8_path, OutputFile* output, std::string* reason);

// Step 1 alone. False as output_open; true with waiting_for_reader set for
// a FIFO that no one reads yet, which is not opened then.
bool output_open_unemptied(const char* utf8_path, OutputFile* output, std::string* reason);
// Opens the FIFO that output_open_unemptied left, waiting for its reader
// with interrupts free. False as output_open. What is opened may no longer
// be a FIFO, should its name have changed meanwhile: output->kind tells.
bool output_open_waiting(const char* utf8_path, OutputFile* output, std::string* reason);

// Reads the first bytes of an opened regular file that has not been taken,
// at most count: from the file itself, or, when it was opened for writing
// only, from the file that the name gives for reading, only if it is the
// same file. Returns 0 or the error number (EACCES: it cannot be read).
int output_read_start(const char* utf8_path, OutputFile* output, std::uint8_t* bytes, std::size_t count, std::size_t* got);
// The same from offset on: the file's tail, or all of it a part at a time.
int output_read_at(const char* utf8_path, OutputFile* output, std::uint64_t offset, std::uint8_t* bytes, std::size_t count, std::size_t* got);

// Step 2's lock alone, so that what the file holds can be checked again
// once no other run of these programs can write it. False as output_take.
bool output_lock(const char* utf8_path, OutputFile* output, std::string* reason);
// Step 2, the lock first unless output_lock took it. False when the file
// cannot be taken; it is then closed, nothing is changed and what this run
// created is gone. *reason says why ("it is being written by another run"
// when another run holds it or is making it).
bool output_take(const char* utf8_path, OutputFile* output, std::string* reason);

// Gives up an output that step 1 opened: closed, and removed again when
// this run created it; a file that was there before stays as it was.
void output_abandon(OutputFile* output);

// Writes all count bytes. False once a write has failed; nothing more is
// written after that.
bool output_write(OutputFile* output, const void* bytes, std::size_t count);

// Ends the writing as a failed write with error would: memory that the
// writer needed could not be had (ENOMEM).
void output_fail(OutputFile* output, int error);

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
