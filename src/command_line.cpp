/*
 * Compares a sole argument, matching case, with the help and version switches; with no argument or
 * several, the program simply runs.
 */
#include "command_line.h"

#include <cstring>

#include "platform.h"

CommandLineRequest command_line_request(int argc, char** argv) {
    if (argc != 2) return CommandLineRequest::kRun;
    const char* argument = argv[1];
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0 || platform_is_help_switch(argument)) {
        return CommandLineRequest::kHelp;
    }
    if (std::strcmp(argument, "--version") == 0) return CommandLineRequest::kVersion;
    return CommandLineRequest::kRun;
}
