// The requests that a command-line program answers before any work: help
// and its version, each asked for as the only argument.
#pragma once

enum class CommandLineRequest { kRun, kHelp, kVersion };

// --help or -h (and /? on Windows) gives kHelp, --version gives kVersion;
// anything else, and any second argument, is a run.
CommandLineRequest command_line_request(int argc, char** argv);
