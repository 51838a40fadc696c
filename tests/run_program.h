// Runs the real tgahex, hexpreview and tgaprepare executables for end-to-end tests.
//
// The command is the built executable, or TGAHEX_PROGRAM_COMMAND from the
// environment when set, with {program} standing for the program's name: for
// instance "wine /path/{program}.exe", so that one suite checks every build.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ProgramRun {
    int status = -1;     // exit status as a shell sees it (0-255)
    std::string output;  // standard output, with CR LF folded to LF
    std::string errors;  // standard error, which must stay empty
};

ProgramRun run_tgahex(const std::vector<std::string>& arguments);
ProgramRun run_hexpreview(const std::vector<std::string>& arguments);
ProgramRun run_tgaprepare(const std::vector<std::string>& arguments);

// The shell words that run the program with arguments, each quoted, for
// tests that need a shell around the run: a redirection, a limit, a job.
std::string tgahex_command(const std::vector<std::string>& arguments);
std::string hexpreview_command(const std::vector<std::string>& arguments);
std::string tgaprepare_command(const std::vector<std::string>& arguments);

// Runs `sh -c script` with standard input from /dev/null; standard error is
// captured, and so is standard output unless the script redirects it.
ProgramRun run_shell(const std::string& script);

// Starts `exec script` in the background (its output to console_path); the
// process id, which is then the program's own.
int start_shell(const std::string& script, const std::string& console_path);

// Waits for a process from start_shell; its raw wait status.
int wait_for(int process_id);

// The state letter in /proc of a process that has not been waited for (R
// running, S sleeping, T stopped, t stopped by its tracer, Z ended...), or 0
// when it cannot be read.
char process_state(int process_id);

// Stops a process from start_shell with SIGSTOP and waits until it is
// stopped; false when it ended first. SIGCONT lets it go on.
bool stop_process(int process_id);

// Checks condition every few milliseconds until it holds (true) or the time
// runs out (false), so that a test waits on a slow machine and never hangs.
bool wait_until(const std::function<bool()>& condition, int seconds = 120);

std::string shell_quote(const std::string& text);

// True when the program under test is a Windows build run through wine.
bool running_under_wine();

// Under wine: the command that runs a Windows program ("env ... wine"), and
// the path of the program under test's .exe.
std::string wine_command();
std::string windows_executable(const std::string& program);

// A fresh, empty directory for one test.
std::string make_test_directory();

bool file_exists(const std::string& path);

// The line the loader prints once it has read a header.
std::string tga_line(int width, int height, int depth);

// Whether a tool that some tests need is here: a command on PATH, and
// Pillow (Debian's python3-pil).
bool command_installed(const std::string& command);
bool pillow_installed();
