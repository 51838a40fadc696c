// The input file, the same way in both programs: opened without waiting,
// refused at once when it is not a regular file (its size must be known
// before any memory is taken for what it holds), and read in large blocks.
// Bytes may also come from memory, as the fuzzers and tests give them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

// What a failed open found at the path.
enum class InputRefusal {
    kCannotOpen,  // the system refused: error tells why (missing, not allowed, ...)
    kDirectory,
    kNotRegular,  // a FIFO, a socket, a device
};

struct InputFile {
    PlatformFile file;   // kNoPlatformFile for bytes in memory
    std::uint64_t size;  // bytes that the file held when it was opened
    // Bytes in memory, or the block that the file is read into.
    const std::uint8_t* bytes;
    std::size_t start;   // first unconsumed byte of bytes
    std::size_t end;     // end of what bytes holds
    std::uint64_t read;  // bytes read from the file so far
    std::uint64_t read_since_release;
    PlatformFileIdentity identity;  // which file was opened
};

// The most that input_peek can be asked for at once.
constexpr std::size_t kInputBlockBytes = std::size_t{1} << 20;

// Opens path for reading. False when it cannot be read as a regular file;
// *refusal says what was found, and *error the system's error number for
// kCannotOpen.
bool input_open(const char* utf8_path, InputFile* input, InputRefusal* refusal, int* error);

// An input of bytes held in memory: available of them are there, and size
// is what the file is taken to hold (more than available imitates a file
// that shrinks while it is read).
void input_open_memory(const std::uint8_t* bytes, std::size_t available, std::uint64_t size, InputFile* input);

void input_close(InputFile* input);

// The unconsumed bytes at the read position, at least wanted of them
// (wanted <= kInputBlockBytes) unless the file ends first; *count tells how
// many, valid until the next call. *error is the system's error number when
// reading failed before wanted bytes were there, else 0.
const std::uint8_t* input_peek(InputFile* input, std::size_t wanted, std::size_t* count, int* error);
// Marks count bytes of the last peek as done with.
void input_consume(InputFile* input, std::size_t count);

// Copies exactly count bytes to out (straight from the file when they are
// many) and consumes them. False when the file ends first (*error 0) or
// reading fails (*error set).
bool input_read(InputFile* input, void* out, std::size_t count, int* error);

// Consumes count bytes without keeping them; false as input_read.
bool input_skip(InputFile* input, std::uint64_t count, int* error);
