/*
 * Prints the replies to help, version and misuse through console_print, and leaves the exit status
 * to the caller.
 */
#include "io/command_line.h"

#include <cstring>

#include "io/console.h"
#include "platform/platform.h"

bool command_line_answered(int argc, char** argv, const char* program, const char* usage, const char* summary) {
    // argc counts the program's name, so 2 means one argument.
    if (argc != 2) return false;
    const char* argument = argv[1];
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0 || platform_is_help_switch(argument)) {
        // The summary must bring its own final line feed.
        console_print("%s\n%s", usage, summary);
        return true;
    }
    if (std::strcmp(argument, "--version") == 0) {
        console_print("%s %s\n", program, TGAHEX_VERSION);
        return true;
    }
    return false;
}

void command_line_usage_error(const char* program, const char* usage, const char* why) {
    console_print("%s\n", usage);
    // hexpreview passes null when operands are merely missing.
    if (why != nullptr) console_print("%s\n", why);
    console_print("Try '%s --help'.\n", program);
}
