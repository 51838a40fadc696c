/*
 * Formats the whole message into one string, then passes it to the platform's console writer in
 * one call.
 */
#include "console.h"

#include <cstdarg>
#include <string>

#include "failure_reason.h"
#include "platform.h"

void console_print(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::string line;
    format_text(&line, format, arguments);
    va_end(arguments);
    platform_write_console(line.data(), line.size());
}
