#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform.h"

void console_print(const char* format, ...) {
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length < 0) {
        va_end(again);
        return;
    }
    if (static_cast<std::size_t>(length) < sizeof line) {
        va_end(again);
        platform_write_console(line, static_cast<std::size_t>(length));
        return;
    }
    // A long path: the line is formatted again into room of its size.
    std::vector<char> long_line(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(long_line.data(), long_line.size(), format, again);
    va_end(again);
    platform_write_console(long_line.data(), static_cast<std::size_t>(length));
}
