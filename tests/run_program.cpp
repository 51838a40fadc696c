/*
 * Builds shell command lines for the programs under test, runs them, and offers helpers for
 * scratch directories, process states and tool checks. TGAHEX_PROGRAM_COMMAND, when set and not
 * empty, replaces the built executables' paths, which is how the same tests can go through a
 * wrapper such as Wine. The *_command functions return shell text that goes either to run_shell,
 * which waits and captures both output streams, or to start_shell, which returns a process id for
 * stop_process and wait_for. Directory and capture file names come from the running test, so those
 * helpers need a current test.
 */
#include "run_program.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tga_writer.h"

// Inside single quotes the shell treats nothing as special, so only the quote itself needs work:
// close the string, add an escaped quote, reopen. The text it's becomes 'it'\''s', and empty text
// becomes '', which still counts as one argument.
std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

namespace {

std::string fold_crlf(const std::string& text) {
    std::string folded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops a carriage return only when a newline follows directly, so a lone one stays
        // visible to the tests, and "\r\r\n" folds to "\r\n".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        folded += text[i];
    }
    return folded;
}

const char* configured_command() {
    const char* configured = std::getenv("TGAHEX_PROGRAM_COMMAND");
    return configured != nullptr && *configured != '\0' ? configured : nullptr;
}

std::string program_command(const std::string& name, const char* built) {
    const char* configured = configured_command();
    // The built path is one word and gets quoted. The configured command is inserted unquoted
    // because it may hold several words, such as a launcher and a program.
    if (configured == nullptr) return shell_quote(built);
    std::string command = configured;
    const std::string placeholder = "{program}";
    // Each search restarts at the beginning, so name must not contain the placeholder itself or
    // the loop would not end.
    for (std::size_t at; (at = command.find(placeholder)) != std::string::npos;) command.replace(at, placeholder.size(), name);
    return command;
}

}  // namespace

bool running_under_wine() {
    const char* configured = configured_command();
    return configured != nullptr && std::string(configured).find("wine") != std::string::npos;
}

// Where the configured command's last shell word starts: the program, which
// may be quoted because its path holds spaces.
static std::size_t last_word_start(const std::string& command) {
    if (!command.empty() && command.back() == '\'') {
        // Starts the search just before the closing quote. For wine '/a b/{program}.exe' this
        // finds the opening quote at index 5.
        const std::size_t opening = command.rfind('\'', command.size() - 2);
        return opening == std::string::npos ? 0 : opening;
    }
    const std::size_t space = command.find_last_of(' ');
    return space == std::string::npos ? 0 : space + 1;
}

std::string wine_command() {
    const std::string configured = configured_command() != nullptr ? configured_command() : "";
    const std::size_t start = last_word_start(configured);
    // Cuts off the program word and the space before it: a start of 5 leaves the four characters
    // of "wine". With no launcher in front, the result is empty.
    return configured.substr(0, start > 0 ? start - 1 : 0);
}

std::string windows_executable(const std::string& program) {
    const std::string configured = configured_command() != nullptr ? configured_command() : "";
    std::string executable = configured.substr(last_word_start(configured));
    // The result is a plain path and not shell text, so the surrounding quotes have to go.
    if (!executable.empty() && executable.front() == '\'') executable = executable.substr(1, executable.size() - 2);
    const std::string placeholder = "{program}";
    const std::size_t at = executable.find(placeholder);
    if (at != std::string::npos) executable.replace(at, placeholder.size(), program);
    return executable;
}

// A name for the running test that is safe in a path.
static std::string current_test_name() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name) {
        // Parameterized tests have slashes in their names, which would otherwise create nested
        // directories.
        if (c == '/') c = '_';
    }
    return name;
}

// Empties the directory first, so files from an earlier run cannot satisfy a test; a second call
// within one test also wipes what that test wrote. The trailing slash lets callers append a file
// name directly.
std::string make_test_directory() {
    const std::filesystem::path directory = std::filesystem::path(::testing::TempDir()) / "tgahex-e2e" / current_test_name();
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    return directory.string() + "/";
}

std::string tga_line(int width, int height, int depth) {
    return "tga " + std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(depth) + "\n";
}

bool command_installed(const std::string& command) {
    return std::system(("command -v " + shell_quote(command) + " >/dev/null 2>&1").c_str()) == 0;
}

bool pillow_installed() {
    return std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
}

bool file_exists(const std::string& path) {
    std::error_code error;
    // Looks at the link itself, so a dangling symbolic link counts as existing. A failed lookup
    // yields false instead of throwing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// Kept apart from the directory of make_test_directory, so captured output never appears among the
// files a test inspects or gets wiped with them.
static std::string capture_base() {
    const std::filesystem::path capture_directory = std::filesystem::path(::testing::TempDir()) / "tgahex-e2e-console";
    std::filesystem::create_directories(capture_directory);
    return (capture_directory / current_test_name()).string();
}

ProgramRun run_shell(const std::string& script) {
    const std::string out_path = capture_base() + ".stdout";
    const std::string err_path = capture_base() + ".stderr";
    std::filesystem::remove(out_path);
    // The braces apply the redirections to the whole script, and the newline ends its last command
    // so that the closing brace is recognised.
    const std::string command = "{ " + script + "\n} >" + shell_quote(out_path) + " 2>" + shell_quote(err_path) + " </dev/null";
    const int raw = std::system(command.c_str());
    ProgramRun run;
    // Exit codes stay within 0 to 255, so adding 1000 keeps a shell killed by a signal distinct:
    // signal 9 without a core dump gives 1009.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 1000 + raw;
    run.output = fold_crlf(read_text(out_path));
    run.errors = read_text(err_path);
    return run;
}

int start_shell(const std::string& script, const std::string& console_path) {
    // With exec the shell replaces itself by the command, so the returned process id is the
    // command's own and signals reach it directly. This suits a single simple command, not a list.
    const std::string command = "exec " + script + " >" + shell_quote(console_path) + " 2>&1 </dev/null";
    const pid_t child = fork();
    if (child == 0) {
        // Interrupts reach the program even when this test was started with
        // them ignored (a background job, nohup).
        for (int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2}) {
            std::signal(signal_number, SIG_DFL);
        }
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and stdio buffers copied from
        // the test process.
        _exit(127);
    }
    return static_cast<int>(child);
}

// The condition is tested before the deadline, so it runs at least once even with zero seconds.
// The steady clock keeps system time changes from altering the wait.
bool wait_until(const std::function<bool()>& condition, int seconds) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

char process_state(int process_id) {
    const std::string stat = read_text("/proc/" + std::to_string(process_id) + "/stat");
    // The command name sits in parentheses and may itself contain spaces or parentheses, so the
    // last one marks its end. In "42 (a) b) S 1" the state S is two characters further on.
    const std::size_t name_end = stat.rfind(')');
    return name_end != std::string::npos && name_end + 2 < stat.size() ? stat[name_end + 2] : '\0';
}

// SIGSTOP takes effect asynchronously, so this polls until the process is seen stopped. A zombie
// or a missing state ends the wait early, as neither can become stopped any more, and gives false.
bool stop_process(int process_id) {
    kill(process_id, SIGSTOP);
    char state = '\0';
    wait_until([&] {
        state = process_state(process_id);
        return state == 'T' || state == 'Z' || state == '\0';
    });
    return state == 'T';
}

// Retries when a signal interrupts the wait. The result is the raw wait status, to be decoded with
// WIFEXITED and its relatives, unlike the decoded status in ProgramRun.
int wait_for(int process_id) {
    int raw = 0;
    while (waitpid(process_id, &raw, 0) < 0 && errno == EINTR) {}
    return raw;
}

// The program is already shell text and must not be quoted again; each argument is quoted
// separately, so spaces and empty strings survive.
static std::string command_line(const std::string& program, const std::vector<std::string>& arguments) {
    std::string command = program;
    for (const std::string& argument : arguments) command += " " + shell_quote(argument);
    return command;
}

std::string tgahex_command(const std::vector<std::string>& arguments) {
    return command_line(program_command("tgahex", TGAHEX_EXECUTABLE), arguments);
}

std::string hexpreview_command(const std::vector<std::string>& arguments) {
    return command_line(program_command("hexpreview", HEXPREVIEW_EXECUTABLE), arguments);
}

std::string tgaprepare_command(const std::vector<std::string>& arguments) {
    return command_line(program_command("tgaprepare", TGAPREPARE_EXECUTABLE), arguments);
}

ProgramRun run_tgahex(const std::vector<std::string>& arguments) {
    return run_shell(tgahex_command(arguments));
}

ProgramRun run_hexpreview(const std::vector<std::string>& arguments) {
    return run_shell(hexpreview_command(arguments));
}

ProgramRun run_tgaprepare(const std::vector<std::string>& arguments) {
    return run_shell(tgaprepare_command(arguments));
}
