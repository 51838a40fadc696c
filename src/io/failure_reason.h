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

// The words for an error number that a system call returned, the same on
// every system: Linux's, so that a reason reads alike wherever the program
// runs; for the platform's own numbers, its words (platform_error_words).
const char* error_text(int error);
