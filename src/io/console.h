// The program's console lines. Each is written out as soon as it is printed,
// so that it is never lost to a kill, and never reaches a file that standard
// output shares with the program's output after that file was written.
#pragma once

#include <cstdint>

// Prints on standard output, like printf, and flushes at once.
void console_print(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// How many bytes console_print has printed in this run: what a file that
// standard output was opened on holds of the run's own.
std::uint64_t console_bytes_printed();
