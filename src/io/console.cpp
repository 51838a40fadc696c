#include "io/console.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace {

// What this run has printed so far, for console_bytes_printed.
std::uint64_t printed = 0;

void write_line(const char* bytes, std::size_t count) {
    platform_write_console(bytes, count);
    printed += platform_console_file_bytes(bytes, count);
}

}  // namespace

std::uint64_t console_bytes_printed() {
    return printed;
}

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
        write_line(room, static_cast<std::size_t>(length));
    } else if (length >= 0) {
        char* line = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
        if (line != nullptr) {
            std::vsnprintf(line, static_cast<std::size_t>(length) + 1, format, again);
            write_line(line, static_cast<std::size_t>(length));
            std::free(line);
        } else {
            write_line(room, sizeof room - 1);
        }
    }
    va_end(again);
}
