// A failure's words. The module that finds a failure fills the caller's
// std::string with them; the driver alone prints them.
#pragma once

#include <string>

// Sets *reason to the printf-style text.
void set_reason(std::string* reason, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// An error number of the program's own, past every system's: a character
// that Windows allows in no file name, added to it.
constexpr int kErrorNameCharacter = 0x10000;

// The words for an error number that a system call returned, the same on
// every system: Linux's, so that a reason reads alike wherever the program
// runs.
const char* error_text(int error);
