// The requests that a command-line program answers before any work: help
// and its version, each asked for as the only argument.
#pragma once

// Answers --help or -h (and /? on Windows) with the usage line and summary,
// and --version with "PROGRAM VERSION". True when it answered; the program
// then ends with status 0. Anything else, and any second argument, is left
// to the program.
bool command_line_answered(int argc, char** argv, const char* program, const char* usage, const char* summary);

// A usage error, the way GNU tools say it: the usage line, why (when there
// is more to say), and a pointer to --help.
void command_line_usage_error(const char* program, const char* usage, const char* why);
