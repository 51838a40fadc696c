// Everything that differs between Windows and POSIX systems lives behind these
// few functions, so that the rest of the program is plain standard C++.
// platform_posix.cpp and platform_windows.cpp implement them; CMake builds
// the one for the target system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Sets the process up before anything else runs: takes the arguments as
// UTF-8 (on Windows they arrive as UTF-16), makes a write that the system
// stops (a closed pipe, a file-size limit) an ordinary failed write, and
// lets an interrupt (Ctrl+C, a closed terminal, SIGTERM) remove the output
// that platform_open_output opened before the process ends with the
// interrupt's usual status.
void platform_start_program(int* argc, char*** argv);

// True for the platform's own way to ask a program for help beyond --help
// and -h: /? on Windows, none elsewhere.
bool platform_is_help_switch(const char* argument);

// Writes text to standard output at once, unbuffered: a line reaches the
// console (or the file it is redirected to) before the program goes on.
void platform_write_console(const char* text, std::size_t length);

// Opens a file for binary reading, never waiting: a FIFO without a writer
// or a device opens at once, so that the caller can refuse it by its type.
// Sets errno on failure.
std::FILE* platform_open_input(const char* utf8_path);

// Tells the system that the first bytes of a file being read will not be
// read again, so that their cache can make room for the picture and the
// output instead of pushing them into slower memory.
void platform_release_read_cache(std::FILE* file, std::uint64_t bytes);

// The size of an open regular file. False for anything else (a directory, a
// pipe, a device), whose size cannot be known in advance.
bool platform_regular_file_size(std::FILE* file, std::uint64_t* size);

// What a path names, links followed: nothing, a regular file, a directory,
// or anything else (a FIFO, a socket, a device).
enum class PlatformFileKind { kNone, kRegular, kDirectory, kOther };
PlatformFileKind platform_file_kind(const char* utf8_path);

// True when both paths name one existing file, however spelled: the same
// name, a relative name, a symbolic or a hard link.
bool platform_same_file(const char* utf8_path_a, const char* utf8_path_b);

// Opens the run's one output for binary writing: creates the file, or
// empties an existing one (through a link, the file it points to). *created
// tells whether this run made it. Until platform_keep_output, an interrupt
// removes the file, if it is a regular one; a device or a FIFO is never
// removed. Sets errno on failure.
std::FILE* platform_open_output(const char* utf8_path, bool* created);

// The words for an error number, the same on every system (Linux's).
const char* platform_error_text(int error);

// The output is finished (complete or failed): an interrupt leaves it alone.
void platform_keep_output();

// Removes the regular file that platform_open_output opened (never a link,
// a device or a FIFO); false when there is none or it cannot be removed.
bool platform_remove_output();

// A large zero-filled block of memory, or null. Released with
// platform_release_memory and the same size.
void* platform_allocate_memory(std::uint64_t bytes);
void platform_release_memory(void* block, std::uint64_t bytes);
