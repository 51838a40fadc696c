// Everything that differs between Windows and POSIX systems lives behind these
// few functions, so that the rest of the program is plain standard C++.
#pragma once

#include <cstdint>
#include <cstdio>

// Opens a file whose name is UTF-8 encoded (on Windows the name is widened so
// that characters outside the ANSI code page work). Sets errno on failure.
std::FILE* platform_open_file(const char* utf8_path, const char* mode);

// Removes a file whose name is UTF-8 encoded; false when it cannot.
bool platform_remove_file(const char* utf8_path);

// The size of an open regular file. False for anything else (a directory, a
// pipe, a device), whose size cannot be known in advance.
bool platform_regular_file_size(std::FILE* file, std::uint64_t* size);

// True when the path names anything that exists.
bool platform_path_exists(const char* utf8_path);

// True when the path names an existing directory.
bool platform_is_directory(const char* utf8_path);

// True when both paths name one existing file, however spelled: the same
// name, a relative name, a symbolic or a hard link.
bool platform_same_file(const char* utf8_path_a, const char* utf8_path_b);

// A large zero-filled block of memory, or null. Released with
// platform_release_memory and the same size.
void* platform_allocate_memory(std::uint64_t bytes);
void platform_release_memory(void* block, std::uint64_t bytes);

// Makes a console show the program's UTF-8 lines as UTF-8 (Windows, where a
// console otherwise uses a legacy code page), restoring it at exit. Output
// to a file or a pipe is UTF-8 everywhere and is left alone.
void platform_prepare_console();

// Replaces argv with UTF-8 arguments where the system passes them in another
// encoding (Windows); elsewhere it leaves them as they are.
void platform_utf8_arguments(int* argc, char*** argv);
