#include "io/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

void console_print(const char* format, ...) {
    // Formatted without a std::string: a line must still be printed when
    // memory has run out, which is when a refusal may need to say so. A
    // line too long for the room here is formatted again into memory of its
    // size, or, should even that not be had, printed as far as it fits.
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    va_copy(again, arguments);
    char room[1024];
    const int length = std::vsnprintf(room, sizeof room, format, arguments);
    va_end(arguments);
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof room) {
        platform_write_console(room, static_cast<std::size_t>(length));
    } else if (length >= 0) {
        char* line = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
        if (line != nullptr) {
            std::vsnprintf(line, static_cast<std::size_t>(length) + 1, format, again);
            platform_write_console(line, static_cast<std::size_t>(length));
            std::free(line);
        } else {
            platform_write_console(room, sizeof room - 1);
        }
    }
    va_end(again);
}
