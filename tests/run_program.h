// Runs the real tgahex and hexpreview executables for end-to-end tests.
//
// The command is the built executable, or TGAHEX_PROGRAM_COMMAND from the
// environment when set, with {program} standing for the program's name: for
// instance "wine /path/{program}.exe", so that one suite checks every build.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
    int status = -1;     // exit status as a shell sees it (0-255)
    std::string output;  // standard output, with CR LF folded to LF
    std::string errors;  // standard error, which must stay empty
};

ProgramRun run_tgahex(const std::vector<std::string>& arguments);
ProgramRun run_hexpreview(const std::vector<std::string>& arguments);

// True when the program under test is a Windows build run through wine.
bool running_under_wine();

// A fresh, empty directory for one test.
std::string make_test_directory();

bool file_exists(const std::string& path);
