// End-to-end tests of runs in which the system fails them: each system call
// that touches the output, the input or the console failing in turn (with
// strace's fault injection), signals at awkward moments, and two runs on one
// output. Whatever fails, the output's state must match the status: absent
// or unchanged after status 1, exactly what was written before the failure
// after 255, whole after 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "run_program.h"
#include "tga_forms.h"
#include "tga_writer.h"

namespace {

namespace fs = std::filesystem;

// 256 x 600 pixels make 9600 records, which the writer sends in three
// blocks of at most 4096: a failure can land between two of them.
constexpr int kWidth = 256;
constexpr int kHeight = 600;
constexpr std::size_t kRecordsPerBlock = 4096;
constexpr std::size_t kRecordLineLength = 63;

bool strace_installed() {
    return !running_under_wine() && command_installed("strace");
}

// strace, and the environment a traced program needs: LeakSanitizer, in a
// sanitizer build, refuses to run under a tracer.
const std::string kStrace = "env ASAN_OPTIONS=detect_leaks=0 strace -qq";

// One system call as strace printed it: "name(arguments) = result".
struct TracedCall {
    std::string name;
    std::string arguments;
    std::string result;
};

std::vector<TracedCall> read_trace(const std::string& path) {
    std::vector<TracedCall> calls;
    std::ifstream trace(path);
    std::string line;
    while (std::getline(trace, line)) {
        const std::size_t open = line.find('(');
        const std::size_t equals = line.rfind(" = ");
        if (open == std::string::npos || equals == std::string::npos || open > equals) continue;
        std::string arguments = line.substr(open + 1, equals - open - 1);
        while (!arguments.empty() && arguments.back() == ' ') arguments.pop_back();  // strace aligns the results
        calls.push_back({line.substr(0, open), arguments, line.substr(equals + 3)});
    }
    return calls;
}

// Where the first open of path (for writing, when asked: for reading and
// writing too) is in the trace,
// and the descriptor it returned; false when there is none.
bool find_open(const std::vector<TracedCall>& calls, const std::string& path, bool for_writing, std::size_t* index, std::string* fd) {
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const TracedCall& call = calls[i];
        if ((call.name == "openat" || call.name == "open") && call.arguments.find("\"" + path + "\"") != std::string::npos &&
            (!for_writing || call.arguments.find("O_WRONLY") != std::string::npos || call.arguments.find("O_RDWR") != std::string::npos) &&
            call.result.rfind("-1", 0) != 0) {
            *index = i;
            *fd = call.result.substr(0, call.result.find(' '));
            return true;
        }
    }
    return false;
}

// strace's number (counted from 1 among the calls of the same name) of the
// nth call from index from on whose name is one of names and whose
// arguments start with prefix; 0 when there is none.
int occurrence(const std::vector<TracedCall>& calls, std::size_t from, const std::vector<std::string>& names, const std::string& prefix, int nth,
               std::string* name) {
    for (std::size_t i = from; i < calls.size(); ++i) {
        bool wanted = false;
        for (const std::string& n : names) wanted = wanted || calls[i].name == n;
        const std::string& arguments = calls[i].arguments;
        // "3)" is the only argument 3, as close has it.
        const bool matches = arguments.rfind(prefix, 0) == 0 || arguments == prefix.substr(0, prefix.size() - 1) + ")";
        if (!wanted || !matches || --nth > 0) continue;
        *name = calls[i].name;
        int count = 0;
        for (std::size_t j = 0; j <= i; ++j) count += calls[j].name == *name ? 1 : 0;
        return count;
    }
    return 0;
}

// Runs command once under strace into trace_path, and finds in what it
// did the nth call named call on the descriptor of the first open of path
// (for writing, when asked): strace's number of that call, or 0 when the
// trace holds none; *fd is then the descriptor.
int traced_call_on(const std::string& command, const std::string& trace_path, const std::string& path, bool for_writing, const char* call, int nth,
                   std::string* fd) {
    if (run_shell(kStrace + " -o " + shell_quote(trace_path) + " " + command).status != 0) return 0;
    const std::vector<TracedCall> calls = read_trace(trace_path);
    std::size_t opened = 0;
    if (!find_open(calls, path, for_writing, &opened, fd)) return 0;
    std::string name;
    return occurrence(calls, opened, {call}, *fd + ",", nth, &name);
}

// What the line of an open adds when the file made could not be told from
// another and is left.
const std::string kLeftBehind = "; the empty file it made there stays, since the system would not tell which file it is";

enum class Program { kTgahex, kHexpreview };
enum class Target { kInput, kOutput, kConsole };
enum class Left { kAbsent, kEmpty, kUnchanged, kExact, kFirstBlock };

struct Fault {
    const char* name;
    Program program;
    std::vector<std::string> calls;  // the system call's names, any of them
    Target target;
    std::string argument_prefix;  // after the descriptor and its comma, e.g. " F_SETFL"; an openat's whole first arguments
    std::string when;             // which such call fails ("1"); "1+" it and every later one
    const char* error;
    bool existing_output;
    int status;
    std::string second_line;  // after the tga or preview line; "" for none
    Left left;
    bool input_read = true;     // far enough for the tga or preview line, which then comes first
    std::string existing = "";  // what an existing output holds; "" for an older hex file
    // A second call (its name, "" for none) that fails with also_error,
    // from its first after the open on.
    std::string also = "";
    std::string also_error = "";
};

TEST(Faults, EveryFailedSystemCallLeavesWhatItsStatusSays) {
    if (!strace_installed()) GTEST_SKIP() << "strace is not installed";
    const std::string dir = make_test_directory();
    const std::string input = dir + "in.tga";
    ASSERT_TRUE(write_bytes(input, encode_tga(make_noise_picture(kWidth, kHeight, 11), TgaForm{})));
    const std::string reference_hex = dir + "reference.hex";
    ASSERT_EQ(run_tgahex({input, reference_hex}).status, 0);
    const std::string reference_png = dir + "reference.png";
    ASSERT_EQ(run_hexpreview({reference_hex, std::to_string(kWidth), reference_png}).status, 0);
    const std::string older = "an older picture";
    const std::string out_hex = dir + "out.hex";
    const std::string out_png = dir + "out.png";
    const std::vector<std::string> fstat_calls = {"fstat", "newfstatat"};
    const std::string reference_picture = read_text(reference_png);
    // The directory that holds the output, opened to arm its removal.
    const std::string directory_open = "AT_FDCWD, \"" + dir.substr(0, dir.size() - 1) + "\"";

    // One row a line, as a table reads.
    // clang-format off
    std::vector<Fault> faults = {
        // Without its identity, the file made cannot be told from one that
        // took its name since: it is left, and the line says so.
        {"fstat_of_a_new_output", Program::kTgahex, fstat_calls, Target::kOutput, "", "1+", "EIO", false, 1,
         "couldn't open " + out_hex + " for writing: Input/output error" + kLeftBehind, Left::kEmpty},
        {"fstat_of_an_existing_output", Program::kTgahex, fstat_calls, Target::kOutput, "", "1+", "EIO", true, 1,
         "couldn't open " + out_hex + " for writing: Input/output error", Left::kUnchanged},
        {"fcntl_of_a_new_output", Program::kTgahex, {"fcntl"}, Target::kOutput, " F_SETFL", "1", "EIO", false, 1,
         "couldn't open " + out_hex + " for writing: Input/output error", Left::kAbsent},
        {"fcntl_of_an_existing_output", Program::kTgahex, {"fcntl"}, Target::kOutput, " F_SETFL", "1", "EIO", true, 1,
         "couldn't open " + out_hex + " for writing: Input/output error", Left::kUnchanged},
        {"truncate_of_an_existing_output", Program::kTgahex, {"ftruncate"}, Target::kOutput, "", "1", "EIO", true, 1,
         "couldn't open " + out_hex + " for writing: Input/output error", Left::kUnchanged},
        {"second_write_fails_once", Program::kTgahex, {"write"}, Target::kOutput, "", "2", "ENOSPC", false, 255,
         "couldn't write " + out_hex + ": No space left on device", Left::kFirstBlock},
        {"open_interrupted", Program::kTgahex, {"openat"}, Target::kOutput, "", "1", "EINTR", false, 0, "", Left::kExact},
        {"read_interrupted", Program::kTgahex, {"read"}, Target::kInput, "", "1", "EINTR", false, 0, "", Left::kExact},
        {"write_interrupted", Program::kTgahex, {"write"}, Target::kOutput, "", "1", "EINTR", false, 0, "", Left::kExact},
        {"write_would_block", Program::kTgahex, {"write"}, Target::kOutput, "", "1", "EAGAIN", false, 0, "", Left::kExact},
        {"close_interrupted", Program::kTgahex, {"close"}, Target::kOutput, "", "1", "EINTR", false, 0, "", Left::kExact},
        {"console_interrupted", Program::kTgahex, {"write"}, Target::kConsole, "", "1", "EINTR", false, 0, "", Left::kExact},
        // A console that cannot be written loses its lines; a converted
        // file is still a converted file.
        {"console_fails", Program::kTgahex, {"write"}, Target::kConsole, "", "1", "EIO", false, 0, "", Left::kExact},
        // A lock that fails for another reason than another run's (NFS
        // without a lock manager) leaves no file that the run made.
        {"lock_fails_for_a_new_output", Program::kTgahex, {"flock"}, Target::kOutput, "", "1", "ENOLCK", false, 1,
         "couldn't open " + out_hex + " for writing: No locks available", Left::kAbsent},
        {"lock_fails_for_an_existing_output", Program::kTgahex, {"flock"}, Target::kOutput, "", "1", "EIO", true, 1,
         "couldn't open " + out_hex + " for writing: Input/output error", Left::kUnchanged},
        {"lock_fails_with_eio_for_a_new_output", Program::kTgahex, {"flock"}, Target::kOutput, "", "1", "EIO", false, 1,
         "couldn't open " + out_hex + " for writing: Input/output error", Left::kAbsent},
        // The check reads the opened file: a picture that cannot be read is
        // refused, not replaced.
        {"check_read_fails", Program::kTgahex, {"pread64"}, Target::kOutput, "", "1", "EIO", true, 1,
         "refusing to write " + out_hex + ": it cannot be read to check that it holds no picture", Left::kUnchanged, true, reference_picture},
        {"check_read_out_of_memory", Program::kTgahex, {"pread64"}, Target::kOutput, "", "1", "ENOMEM", true, 1,
         "refusing to write " + out_hex + ": it cannot be read to check that it holds no picture", Left::kUnchanged, true, reference_picture},
        // Opened for writing only: the check reads the file through a
        // second open of the name, which must give the same file.
        {"check_open_for_reading_refused", Program::kTgahex, {"openat"}, Target::kOutput, "", "1", "EACCES", true, 1,
         "refusing to write " + out_hex + ": it holds a picture, not a hex load file", Left::kUnchanged, true, reference_picture},
        {"check_reads_through_a_second_open", Program::kTgahex, {"openat"}, Target::kOutput, "", "1", "EACCES", true, 0, "", Left::kExact},
        {"check_read_through_a_second_open_fails", Program::kTgahex, {"openat"}, Target::kOutput, "", "1", "EACCES", true, 1,
         "refusing to write " + out_hex + ": it cannot be read to check that it holds no picture", Left::kUnchanged, true, reference_picture,
         "pread64", "EIO"},
        // Removal that cannot be armed refuses the run before anything is
        // emptied, and takes away only what the run made.
        {"arming_a_new_output_out_of_memory", Program::kTgahex, {"openat"}, Target::kOutput, directory_open, "1", "ENOMEM", false, 1,
         "couldn't open " + out_hex + " for writing: Cannot allocate memory", Left::kAbsent},
        {"arming_a_new_output_again_out_of_memory", Program::kTgahex, {"openat"}, Target::kOutput, directory_open, "2", "ENOMEM", false, 1,
         "couldn't open " + out_hex + " for writing: Cannot allocate memory", Left::kAbsent},
        {"arming_an_existing_output_out_of_memory", Program::kTgahex, {"openat"}, Target::kOutput, directory_open, "1", "ENOMEM", true, 1,
         "couldn't open " + out_hex + " for writing: Cannot allocate memory", Left::kUnchanged},
        {"arming_an_existing_output_out_of_descriptors", Program::kTgahex, {"openat"}, Target::kOutput, directory_open, "1", "EMFILE", true, 1,
         "couldn't open " + out_hex + " for writing: Too many open files", Left::kUnchanged},
        {"preview_lock_fails_for_a_new_output", Program::kHexpreview, {"flock"}, Target::kOutput, "", "1", "ENOLCK", false, 1,
         "couldn't open " + out_png + " for writing: No locks available", Left::kAbsent},
        {"preview_lock_fails_for_an_existing_output", Program::kHexpreview, {"flock"}, Target::kOutput, "", "1", "EIO", true, 1,
         "couldn't open " + out_png + " for writing: Input/output error", Left::kUnchanged},
        {"preview_fstat_of_an_existing_output", Program::kHexpreview, fstat_calls, Target::kOutput, "", "1+", "EIO", true, 1,
         "couldn't open " + out_png + " for writing: Input/output error", Left::kUnchanged},
        {"preview_write_fails_once", Program::kHexpreview, {"write"}, Target::kOutput, "", "2", "ENOSPC", false, 1,
         "couldn't write " + out_png + ": No space left on device", Left::kAbsent},
        {"preview_read_interrupted", Program::kHexpreview, {"read"}, Target::kInput, "", "1", "EINTR", false, 0, "", Left::kExact},
        {"preview_write_interrupted", Program::kHexpreview, {"write"}, Target::kOutput, "", "1", "EINTR", false, 0, "", Left::kExact},
        {"preview_close_interrupted", Program::kHexpreview, {"close"}, Target::kOutput, "", "1", "EINTR", false, 0, "", Left::kExact},
        // Real errors, reported with their own words.
        {"header_read_fails", Program::kTgahex, {"read"}, Target::kInput, "", "1", "EIO", false, 1,
         "couldn't load TGA " + input + "\nthe header cannot be read: Input/output error", Left::kAbsent, false},
        {"pixel_read_fails", Program::kTgahex, {"read"}, Target::kInput, "", "2", "EIO", false, 1,
         "couldn't load TGA " + input + "\nthe pixel data cannot be read: Input/output error", Left::kAbsent},
        {"close_fails", Program::kTgahex, {"close"}, Target::kOutput, "", "1", "EIO", false, 255,
         "couldn't write " + out_hex + ": Input/output error", Left::kExact},
        {"preview_read_fails", Program::kHexpreview, {"read"}, Target::kInput, "", "1+", "EIO", false, 1,
         reference_hex + ": line 1: the file cannot be read: Input/output error", Left::kAbsent, false},
        {"preview_close_fails", Program::kHexpreview, {"close"}, Target::kOutput, "", "1", "EIO", false, 1,
         "couldn't write " + out_png + ": Input/output error", Left::kAbsent},
        {"preview_input_open_would_block", Program::kHexpreview, {"openat"}, Target::kInput, "", "1", "EAGAIN", false, 1,
         "couldn't read " + reference_hex + ": Resource temporarily unavailable", Left::kAbsent, false},
    };
    // Each error that a write can end in keeps its own words, and so does
    // one that the program has none of its own for.
    const std::vector<std::pair<const char*, const char*>> errors = {
        {"EPERM", "Operation not permitted"}, {"ENOENT", "No such file or directory"}, {"ENXIO", "No such device or address"},
        {"EBADF", "Bad file descriptor"}, {"ENOMEM", "Cannot allocate memory"}, {"EACCES", "Permission denied"},
        {"EBUSY", "Device or resource busy"}, {"EEXIST", "File exists"}, {"EXDEV", "Invalid cross-device link"},
        {"ENODEV", "No such device"}, {"ENOTDIR", "Not a directory"}, {"EISDIR", "Is a directory"},
        {"EINVAL", "Invalid argument"}, {"ENFILE", "Too many open files in system"}, {"EMFILE", "Too many open files"},
        {"ENOTTY", "Inappropriate ioctl for device"}, {"EFBIG", "File too large"}, {"ESPIPE", "Illegal seek"},
        {"EROFS", "Read-only file system"}, {"EPIPE", "Broken pipe"}, {"ERANGE", "Numerical result out of range"},
        {"ENAMETOOLONG", "File name too long"}, {"ELOOP", "Too many levels of symbolic links"}, {"ETXTBSY", "Text file busy"},
        {"EDQUOT", "Disk quota exceeded"}, {"ENOLCK", "No locks available"},
    };
    // clang-format on
    for (const auto& [error, words] : errors) {
        const std::string line = "couldn't write " + out_hex + ": " + words;
        faults.push_back({error, Program::kTgahex, {"write"}, Target::kOutput, "", "2", error, false, 255, line, Left::kFirstBlock});
    }
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        const bool tgahex = fault.program == Program::kTgahex;
        const std::string in = tgahex ? input : reference_hex;
        const std::string out = tgahex ? out_hex : out_png;
        const std::string reference = read_text(tgahex ? reference_hex : reference_png);
        const std::string command = tgahex ? tgahex_command({in, out}) : hexpreview_command({in, std::to_string(kWidth), out});
        const auto prepare = [&] {
            fs::remove(out);
            if (fault.existing_output) {
                ASSERT_TRUE(write_text(out, fault.existing.empty() ? older : fault.existing));
            }
        };

        // A clean run, traced, tells which call to fail: on a file that it
        // may write, when the row's own would be refused.
        fs::remove(out);
        if (fault.existing_output) {
            ASSERT_TRUE(write_text(out, older));
        }
        const std::string trace = dir + fault.name + ".trace";
        ASSERT_EQ(run_shell(kStrace + " -o " + shell_quote(trace) + " " + command).status, 0);
        const std::vector<TracedCall> calls = read_trace(trace);
        std::size_t opened = 0;
        std::string fd = "1";
        if (fault.target != Target::kConsole) {
            ASSERT_TRUE(find_open(calls, fault.target == Target::kInput ? in : out, fault.target == Target::kOutput, &opened, &fd));
        }
        std::string name;
        const int nth = std::stoi(fault.when);
        const std::string prefix = fault.calls[0] != "openat"      ? fd + "," + fault.argument_prefix
                                   : fault.argument_prefix.empty() ? "AT_FDCWD, \"" + (fault.target == Target::kInput ? in : out) + "\""
                                                                   : fault.argument_prefix;
        const int count = occurrence(calls, opened, fault.calls, prefix, nth, &name);
        ASSERT_GT(count, 0) << "no such call in the trace";
        const std::string when = std::to_string(count) + (fault.when.back() == '+' ? "+" : "");
        std::string also;
        if (!fault.also.empty()) {
            std::string also_name;
            const int also_count = occurrence(calls, opened, {fault.also}, "", 1, &also_name);
            ASSERT_GT(also_count, 0) << "no " << fault.also << " in the trace";
            also = "," + fault.also + " -e inject=" + fault.also + ":error=" + fault.also_error + ":when=" + std::to_string(also_count) + "+";
        }

        prepare();
        // One trace set: a second "-e trace=" would take the place of the first.
        const ProgramRun run = run_shell(kStrace + " -o /dev/null -e inject=" + name + ":error=" + fault.error + ":when=" + when +
                                         " -e trace=" + name + also + " " + command);
        EXPECT_EQ(run.status, fault.status);
        const std::string first_line =
            tgahex ? tga_line(kWidth, kHeight, 24) : "preview " + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n";
        if (fault.target == Target::kConsole && std::string(fault.error) != "EINTR") {
            EXPECT_EQ(run.output, "");
        } else if (!fault.input_read) {
            EXPECT_EQ(run.output, fault.second_line + "\n");
        } else {
            EXPECT_EQ(run.output, first_line + (fault.second_line.empty() ? "" : fault.second_line + "\n"));
        }
        const std::string left = file_exists(out) ? read_text(out) : "";
        switch (fault.left) {
            case Left::kAbsent: EXPECT_FALSE(file_exists(out)); break;
            case Left::kEmpty: EXPECT_TRUE(file_exists(out) && left.empty()) << "the output holds " << left.size() << " bytes"; break;
            case Left::kUnchanged:
                EXPECT_TRUE(left == (fault.existing.empty() ? older : fault.existing)) << "the output holds " << left.size() << " bytes";
                break;
            case Left::kExact: EXPECT_TRUE(left == reference) << "the output holds " << left.size() << " bytes"; break;
            case Left::kFirstBlock:
                EXPECT_TRUE(left == reference.substr(0, kRecordsPerBlock * kRecordLineLength)) << "the output holds " << left.size() << " bytes";
                break;
        }
    }
}

// When standard output is the output itself, a failed write's line would
// land among the records: the status alone tells, and the file holds just
// the records written before the failure.
TEST(Faults, AFailedWriteIntoStandardOutputAddsNoLineToTheFile) {
    if (running_under_wine()) GTEST_SKIP() << "file-size limits are POSIX";
    const std::string dir = make_test_directory();
    ASSERT_TRUE(write_bytes(dir + "in.tga", encode_tga(make_noise_picture(kWidth, kHeight, 12), TgaForm{})));
    ASSERT_EQ(run_tgahex({dir + "in.tga", dir + "reference.hex"}).status, 0);
    const std::string reference = read_text(dir + "reference.hex");
    const std::string out = dir + "out.hex";
    const ProgramRun run = run_shell("ulimit -f 100; " + tgahex_command({dir + "in.tga", out}) + " >" + shell_quote(out));
    EXPECT_EQ(run.status, 255);
    const std::string written = read_text(out);
    EXPECT_GT(written.size(), 0u);
    EXPECT_LT(written.size(), reference.size());
    EXPECT_EQ(written, reference.substr(0, written.size()));
}

const std::uint64_t kLongRunOutputBytes = std::uint64_t{kLongRunSide} * kLongRunSide / 16 * kRecordLineLength;

bool has_records(int directory, const std::string& name) {
    struct stat status;
    return fstatat(directory, name.c_str(), &status, 0) == 0 && status.st_size > 0;
}

// A second run on an output that a first is writing is refused at once and
// touches nothing; the file is the first run's.
TEST(Faults, TwoRunsOnOneOutputWriteOneAfterTheOther) {
    const std::string dir = make_test_directory();
    ASSERT_TRUE(write_bytes(dir + "long.tga", encode_long_run_picture()));
    ASSERT_TRUE(write_bytes(dir + "small.tga", encode_tga(make_noise_picture(16, 2, 3), TgaForm{})));
    const std::string out = dir + "out.hex";
    const int first = start_shell(tgahex_command({dir + "long.tga", out}), dir + "first.console");
    ASSERT_TRUE(wait_until([&] { return has_records(AT_FDCWD, out); })) << "the first run never wrote";
    // Held with its lock while the second run tries, however busy the
    // machine.
    ASSERT_TRUE(stop_process(first)) << "the first run ended before the second started";
    const ProgramRun second = run_tgahex({dir + "small.tga", out});
    kill(first, SIGCONT);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.output, tga_line(16, 2, 24) + "couldn't open " + out + " for writing: it is being written by another run\n");
    const int status = wait_for(first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    EXPECT_EQ(fs::file_size(out), kLongRunOutputBytes);
}

// Opens, one name at a time, a directory deeper than any path can name.
int open_deep(const std::string& base, const std::vector<std::string>& names) {
    int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY);
    for (const std::string& name : names) {
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
        if (fd < 0) break;
    }
    return fd;
}

// An interrupt removes the output found by name relative to a current
// directory whose own path is longer than PATH_MAX.
TEST(Faults, AnInterruptInADirectoryDeeperThanAnyPathRemovesTheOutput) {
    if (running_under_wine()) GTEST_SKIP() << "wine cannot send a console its Ctrl+C";
    const std::string dir = make_test_directory();
    ASSERT_TRUE(write_bytes(dir + "long.tga", encode_long_run_picture()));
    std::vector<std::string> names;
    for (int level = 0; level < 24; ++level) names.push_back(std::string(200, static_cast<char>('a' + level)));
    // A shell cannot go there (it keeps the whole path): the child climbs
    // down one name at a time, then becomes the program.
    const std::string command = "exec " + tgahex_command({dir + "long.tga", "out.hex"}) + " >" + shell_quote(dir + "console");
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        for (const std::string& name : names) {
            if (mkdir(name.c_str(), 0700) != 0 || chdir(name.c_str()) != 0) _exit(126);
        }
        std::signal(SIGINT, SIG_DFL);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int deep = -1;
    ASSERT_TRUE(wait_until([&] {
        if (deep < 0) deep = open_deep(dir, names);
        return deep >= 0 && has_records(deep, "out.hex");
    })) << "the records never started";
    kill(child, SIGINT);
    const int status = wait_for(child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "wait status " << status;
    struct stat gone;
    EXPECT_NE(fstatat(deep, "out.hex", &gone, 0), 0) << "the partial output is still there";
    close(deep);
    fs::remove_all(dir);
}

// The program that strace, running as process_id, started.
pid_t traced_child(int process_id) {
    std::ifstream children("/proc/" + std::to_string(process_id) + "/task/" + std::to_string(process_id) + "/children");
    pid_t child = -1;
    children >> child;
    return child;
}

// A link named as the output that is pointed elsewhere after the open: an
// interrupt never removes the file that now has the name.
TEST(Faults, AnInterruptNeverRemovesAFileThatTookTheOutputsName) {
    if (!strace_installed()) GTEST_SKIP() << "strace is not installed";
    const std::string dir = make_test_directory();
    ASSERT_TRUE(write_bytes(dir + "long.tga", encode_long_run_picture()));
    const std::string link = dir + "out.hex";
    fs::create_symlink("first.hex", link);
    ASSERT_TRUE(write_text(dir + "second.hex", "somebody else's file"));
    // The run stops for two seconds once it has armed removal, as it
    // empties the file, while the link is pointed at the other file.
    const int child =
        start_shell(kStrace + " -o /dev/null -e trace=ftruncate -e inject=ftruncate:delay_enter=2000000 " + tgahex_command({dir + "long.tga", link}),
                    dir + "console");
    ASSERT_TRUE(wait_until([&] { return file_exists(dir + "first.hex"); })) << "the output was never opened";
    // Past the lock and the arming, well inside the held call.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    fs::remove(link);
    fs::create_symlink("second.hex", link);
    ASSERT_TRUE(wait_until([&] { return has_records(AT_FDCWD, dir + "first.hex"); })) << "the records never started";
    kill(traced_child(child), SIGTERM);
    wait_for(child);
    EXPECT_EQ(read_text(dir + "second.hex"), "somebody else's file");
}

// Whether the process is stopped by its tracer as it enters close(fd).
bool stopped_at_close(pid_t process_id, const std::string& fd) {
    if (process_id <= 0 || process_state(process_id) != 't') return false;
    std::ifstream call("/proc/" + std::to_string(process_id) + "/syscall");
    long number = -1;
    std::string first_argument;
    call >> number >> first_argument;
    char expected[32];
    std::snprintf(expected, sizeof expected, "0x%x", static_cast<unsigned>(std::stoi(fd)));
    return number == SYS_close && first_argument == expected;
}

// Whether the process is stopped by its tracer as it enters read(fd) with
// the file's position at position.
bool stopped_at_read(pid_t process_id, const std::string& fd, long long position) {
    if (process_id <= 0 || process_state(process_id) != 't') return false;
    std::ifstream call("/proc/" + std::to_string(process_id) + "/syscall");
    long number = -1;
    std::string first_argument;
    call >> number >> first_argument;
    char expected[32];
    std::snprintf(expected, sizeof expected, "0x%x", static_cast<unsigned>(std::stoi(fd)));
    std::ifstream info("/proc/" + std::to_string(process_id) + "/fdinfo/" + fd);
    std::string field;
    long long at = -1;
    info >> field >> at;
    return number == SYS_read && first_argument == expected && field == "pos:" && at == position;
}

// An input cut short by another program while the run reads it: the run
// ends as for a file that was short from the start, instead of waiting for
// bytes that will never come. A 32-bit picture's rows are read straight
// into their place, one call a row.
TEST(Faults, AnInputCutWhileItIsReadEndsInsideThePixels) {
    if (!strace_installed()) GTEST_SKIP() << "strace is not installed";
    if (!file_exists("/proc/self/syscall")) GTEST_SKIP() << "needs /proc to see the run read";
    const std::string dir = make_test_directory();
    const std::string input = dir + "in.tga";
    const std::string out = dir + "out.hex";
    ASSERT_TRUE(write_bytes(input, encode_tga(make_noise_picture(kWidth, kHeight, 15), tga_form(2, 32))));
    std::string fd;
    // The header, then a hundred rows; the next read is held for a second.
    const int when = traced_call_on(tgahex_command({input, out}), dir + "clean.trace", input, false, "read", 102, &fd);
    ASSERT_GT(when, 0) << "the input is read in fewer calls";
    fs::remove(out);
    const int child = start_shell(
        kStrace + " -o /dev/null -e trace=read -e inject=read:delay_enter=1000000:when=" + std::to_string(when) + " " + tgahex_command({input, out}),
        dir + "console");
    const long long row_bytes = kWidth * 4;
    ASSERT_TRUE(wait_until([&] { return stopped_at_read(traced_child(child), fd, 18 + 100 * row_bytes); })) << "the run never reached the read";
    const long long cut_at = 18 + 50 * row_bytes;
    ASSERT_EQ(truncate(input.c_str(), cut_at), 0);
    // Bounded: a run that waits for the rest is stopped, and fails here.
    int status = -1;
    const bool ended = wait_until([&] { return waitpid(child, &status, WNOHANG) == child; }, 60);
    if (!ended) {
        kill(traced_child(child), SIGKILL);
        status = wait_for(child);
    }
    EXPECT_TRUE(ended) << "the run went on reading a file that had ended";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
    EXPECT_EQ(read_text(dir + "console"), tga_line(kWidth, kHeight, 32) + "couldn't load TGA " + input + "\nthe file ends inside the pixel data\n");
    EXPECT_FALSE(file_exists(out));
}

// A signal that comes once the output is finished, here while the run
// closes it, ends the run with the signal's status and leaves the whole file.
TEST(Faults, ASignalAfterTheLastWriteLeavesTheWholeFile) {
    if (!strace_installed()) GTEST_SKIP() << "strace is not installed";
    const std::string dir = make_test_directory();
    const std::string input = dir + "in.tga";
    ASSERT_TRUE(write_bytes(input, encode_tga(make_noise_picture(kWidth, kHeight, 14), TgaForm{})));
    const std::string reference = dir + "reference.hex";
    ASSERT_EQ(run_tgahex({input, reference}).status, 0);
    const std::string out = dir + "out.hex";
    std::string fd;
    const int when = traced_call_on(tgahex_command({input, out}), dir + "clean.trace", out, true, "close", 1, &fd);
    ASSERT_GT(when, 0) << "the output is never closed";
    fs::remove(out);
    // The run stops for three seconds as it closes the output.
    const int child = start_shell(kStrace + " -o /dev/null -e trace=close -e inject=close:delay_enter=3000000:when=" + std::to_string(when) + " " +
                                      tgahex_command({input, out}),
                                  dir + "console");
    // The whole file is not enough: the last write may not have returned.
    // The run must be held at the close itself.
    const std::uint64_t whole = fs::file_size(reference);
    ASSERT_TRUE(wait_until([&] { return file_exists(out) && fs::file_size(out) == whole && stopped_at_close(traced_child(child), fd); }))
        << "the run never reached the output's close";
    kill(traced_child(child), SIGTERM);
    const int status = wait_for(child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
    EXPECT_TRUE(read_text(out) == read_text(reference)) << "the finished output did not stay whole";
}

}  // namespace

namespace {

// Whether a process from start_shell has ended; its wait status in *status.
bool has_ended(int process_id, int* status) {
    return waitpid(process_id, status, WNOHANG) == process_id;
}

// strace's number of the first openat of path, whatever it returned; 0 when
// there is none.
int first_open_of(const std::vector<TracedCall>& calls, const std::string& path) {
    int count = 0;
    for (const TracedCall& call : calls) {
        if (call.name != "openat") continue;
        ++count;
        if (call.arguments.find("\"" + path + "\"") != std::string::npos) return count;
    }
    return 0;
}

// The name of an existing output is given to another file while strace
// holds the run just before it opens the output: the checks are made on
// the file that the open gives, so a picture renamed over the output and a
// hard link to the input are both refused, and left as they are.
TEST(Faults, ANameChangedBeforeTheOpenIsCheckedOnTheFileOpened) {
    if (!strace_installed()) GTEST_SKIP() << "strace is not installed";
    const std::string dir = make_test_directory();
    const std::string input = dir + "in.tga";
    ASSERT_TRUE(write_bytes(input, encode_tga(make_noise_picture(kWidth, kHeight, 15), TgaForm{})));
    const std::string picture = dir + "picture.png";
    ASSERT_EQ(run_tgahex({input, dir + "records.hex"}).status, 0);
    ASSERT_EQ(run_hexpreview({dir + "records.hex", std::to_string(kWidth), picture}).status, 0);
    const std::string picture_bytes = read_text(picture);
    const std::string input_bytes = read_text(input);
    const std::string out = dir + "out.hex";
    struct Change {
        const char* name;
        std::function<void()> make;
        std::string line;
        std::string file;     // the file that must stay as it was
        std::string holding;  // what it holds
    };
    const std::vector<Change> changes = {
        {"picture_renamed_over_the_output", [&] { fs::rename(picture, out); }, ": it holds a picture, not a hex load file", out, picture_bytes},
        {"output_made_a_hard_link_to_the_input",
         [&] {
             fs::remove(out);
             fs::create_hard_link(input, out);
         },
         ": it is the input image", input, input_bytes},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        ASSERT_TRUE(write_text(out, "an older hex file"));
        if (!file_exists(picture)) {
            ASSERT_TRUE(write_text(picture, picture_bytes));
        }
        const std::string trace = dir + change.name + ".trace";
        ASSERT_EQ(run_shell(kStrace + " -o " + shell_quote(trace) + " " + tgahex_command({input, dir + "traced.hex"})).status, 0);
        const int when = first_open_of(read_trace(trace), dir + "traced.hex");
        ASSERT_GT(when, 0) << "the output is never opened";
        // The run stops for two seconds as it is about to open the output,
        // its console line printed; the name changes meanwhile.
        const std::string console = dir + change.name + ".console";
        const int child = start_shell(kStrace + " -o /dev/null -e trace=openat -e inject=openat:delay_enter=2000000:when=" + std::to_string(when) +
                                          " " + tgahex_command({input, out}),
                                      console);
        ASSERT_TRUE(wait_until([&] { return read_text(console) == tga_line(kWidth, kHeight, 24); })) << "the run never started";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        change.make();
        const int status = wait_for(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
        EXPECT_EQ(read_text(console), tga_line(kWidth, kHeight, 24) + "refusing to write " + out + change.line + "\n");
        EXPECT_TRUE(read_text(change.file) == change.holding) << change.file << " was written";
        fs::remove(out);
    }
}

// A picture that the user may write but not read cannot be checked: it is
// refused and kept. An empty one holds nothing and is written.
TEST(Faults, AnOutputThatCannotBeReadIsWrittenOnlyWhenEmpty) {
    if (running_under_wine()) GTEST_SKIP() << "file modes are POSIX";
    if (geteuid() != 0) GTEST_SKIP() << "runs as another user, which needs root";
    if (!command_installed("setpriv")) GTEST_SKIP() << "setpriv is not installed";
    const std::string dir = make_test_directory();
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    const std::string input = dir + "in.tga";
    ASSERT_TRUE(write_bytes(input, encode_tga(make_noise_picture(16, 4, 16), TgaForm{})));
    const std::string picture = dir + "picture.png";
    ASSERT_EQ(run_tgahex({input, dir + "records.hex"}).status, 0);
    ASSERT_EQ(run_hexpreview({dir + "records.hex", "16", picture}).status, 0);
    const std::string picture_bytes = read_text(picture);
    const std::string as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    if (run_shell(as_nobody + tgahex_command({"--version"})).status != 0) GTEST_SKIP() << "the program cannot be run as nobody from here";
    struct Case {
        const char* name;
        std::string command;
        std::string output;
        bool empty;
        int status;
        std::string console;
        std::string appended;  // the console lines that a shell's ">>" adds to the file
    };
    const std::string hex = dir + "write-only.hex";
    const std::string png = dir + "write-only.png";
    const std::string unreadable = ": it cannot be read to check that it holds no picture\n";
    const std::vector<Case> cases = {
        {"tgahex_over_a_picture", tgahex_command({input, hex}), hex, false, 1, tga_line(16, 4, 24) + "refusing to write " + hex + unreadable, ""},
        {"hexpreview_over_a_picture", hexpreview_command({dir + "records.hex", "16", png}), png, false, 1, "refusing to write " + png + unreadable,
         ""},
        {"tgahex_over_an_empty_file", tgahex_command({input, hex}), hex, true, 0, tga_line(16, 4, 24), ""},
        // Standard output's own file: what the shell emptied for this run
        // is written, a picture that it appends to is not.
        {"tgahex_into_standard_output_emptied", tgahex_command({input, hex}) + " >" + shell_quote(hex), hex, true, 0, "", ""},
        {"tgahex_into_standard_output_appended", tgahex_command({input, hex}) + " >>" + shell_quote(hex), hex, false, 1, "",
         tga_line(16, 4, 24) + "refusing to write " + hex + unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_text(c.output, c.empty ? "" : picture_bytes));
        ASSERT_EQ(chown(c.output.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(c.output.c_str(), 0200), 0);
        const ProgramRun run = run_shell(as_nobody + c.command);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.output, c.console);
        EXPECT_EQ(run.errors, "");
        if (c.empty) {
            EXPECT_EQ(read_text(c.output), read_text(dir + "records.hex"));
        } else {
            EXPECT_TRUE(read_text(c.output) == picture_bytes + c.appended) << "the picture was written over";
        }
        fs::remove(c.output);
    }
}

// With the fewest descriptors that let the program start at all, a file
// being written is always armed for removal: an interrupt while writing
// leaves no partial file, new or existing, and a run that cannot arm is
// refused before it writes.
TEST(Faults, AtEveryDescriptorLimitAnInterruptLeavesNoPartialFile) {
    if (running_under_wine()) GTEST_SKIP() << "descriptor limits are POSIX";
    const std::string dir = make_test_directory();
    ASSERT_TRUE(write_bytes(dir + "long.tga", encode_long_run_picture()));
    const std::string out = dir + "out.hex";
    const std::string older = "an older hex file";
    bool wrote = false;
    for (const bool existing : {false, true}) {
        for (int limit = 3; limit <= 8; ++limit) {
            SCOPED_TRACE((existing ? "existing output, limit " : "new output, limit ") + std::to_string(limit));
            fs::remove(out);
            if (existing) {
                ASSERT_TRUE(write_text(out, older));
            }
            const int child =
                start_shell("sh -c " + shell_quote("ulimit -n " + std::to_string(limit) + " && exec " + tgahex_command({dir + "long.tga", out})),
                            dir + "console");
            int status = 0;
            bool ended = false;
            ASSERT_TRUE(wait_until([&] {
                ended = has_ended(child, &status);
                struct stat written;
                return ended || (stat(out.c_str(), &written) == 0 && written.st_size > 100000);
            })) << "the run neither ended nor wrote";
            if (!ended) {
                wrote = true;
                kill(child, SIGTERM);
                status = wait_for(child);
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
                EXPECT_FALSE(file_exists(out)) << "a partial file was left";
                continue;
            }
            // Ended by itself: refused (or never started), and then nothing
            // made or changed.
            ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
            EXPECT_NE(WEXITSTATUS(status), 0) << read_text(dir + "console");
            if (existing) {
                EXPECT_EQ(read_text(out), older);
            } else {
                EXPECT_FALSE(file_exists(out));
            }
        }
    }
    EXPECT_TRUE(wrote) << "no limit let the program write";
}

// A second run opens the output while a first writes it; the first is
// interrupted and removes the file; the second's lock, held back by strace,
// comes only then. It is refused: no run reports success for a file that
// is not there.
TEST(Faults, ALockTakenAfterTheFileWasRemovedIsRefused) {
    if (!strace_installed()) GTEST_SKIP() << "strace is not installed";
    const std::string dir = make_test_directory();
    ASSERT_TRUE(write_bytes(dir + "long.tga", encode_long_run_picture()));
    ASSERT_TRUE(write_bytes(dir + "small.tga", encode_tga(make_noise_picture(16, 2, 3), TgaForm{})));
    const std::string out = dir + "out.hex";
    const int first = start_shell(tgahex_command({dir + "long.tga", out}), dir + "first.console");
    ASSERT_TRUE(wait_until([&] { return has_records(AT_FDCWD, out); })) << "the first run never wrote";
    const std::string console = dir + "second.console";
    const int second = start_shell(
        kStrace + " -o /dev/null -e trace=flock -e inject=flock:delay_enter=2000000 " + tgahex_command({dir + "small.tga", out}), console);
    ASSERT_TRUE(wait_until([&] { return read_text(console) == tga_line(16, 2, 24); })) << "the second run never started";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(first, SIGTERM);
    const int first_status = wait_for(first);
    EXPECT_TRUE(WIFSIGNALED(first_status) && WTERMSIG(first_status) == SIGTERM) << "wait status " << first_status;
    const int status = wait_for(second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
    EXPECT_EQ(read_text(console), tga_line(16, 2, 24) + "couldn't open " + out + " for writing: it is being written by another run\n");
    EXPECT_FALSE(file_exists(out));
}

// Two runs into one FIFO: the second is refused at once, so that the
// reader never gets two runs' records mixed.
TEST(Faults, TwoRunsIntoOneFifoWriteOneAfterTheOther) {
    if (running_under_wine()) GTEST_SKIP() << "FIFOs are POSIX; a Windows named pipe's instance has one client";
    const std::string dir = make_test_directory();
    ASSERT_TRUE(write_bytes(dir + "long.tga", encode_long_run_picture()));
    ASSERT_TRUE(write_bytes(dir + "small.tga", encode_tga(make_noise_picture(16, 2, 3), TgaForm{})));
    const std::string fifo = dir + "out.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int first = start_shell(tgahex_command({dir + "long.tga", fifo}), dir + "first.console");
    const auto pipe_holds = [reader] {
        int bytes = 0;
        return ioctl(reader, FIONREAD, &bytes) == 0 ? bytes : 0;
    };
    ASSERT_TRUE(wait_until([&] { return pipe_holds() > 0; })) << "the first run never wrote";
    // A second that is not refused would wait on the full pipe.
    const ProgramRun second = run_shell("timeout 60 " + tgahex_command({dir + "small.tga", fifo}));
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.output, tga_line(16, 2, 24) + "couldn't open " + fifo + " for writing: it is being written by another run\n");
    kill(first, SIGTERM);
    wait_for(first);
    close(reader);
}

// hexpreview under address-space limits from the least that it starts with
// up to enough: whatever memory cannot be had, the run ends with a status that
// agrees with its file, says why on standard output and never aborts.
TEST(Faults, AtEveryMemoryLimitAPreviewIsWholeOrAbsent) {
    if (running_under_wine()) GTEST_SKIP() << "address-space limits are POSIX";
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than any limit here";
#endif
#endif
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than any limit here";
#endif
    const std::string dir = make_test_directory();
    // 4096 x 2048: 8 MiB of records read back, a 24 MiB picture, rows of
    // 12 KiB.
    constexpr int kSide = 4096;
    const std::string hex = dir + "in.hex";
    ASSERT_TRUE(write_bytes(dir + "in.tga", encode_tga(make_noise_picture(kSide, kSide / 2, 17), TgaForm{})));
    ASSERT_EQ(run_tgahex({dir + "in.tga", hex}).status, 0);
    const std::string tiny = dir + "tiny.hex";
    ASSERT_TRUE(write_bytes(dir + "tiny.tga", encode_tga(make_noise_picture(16, 1, 18), TgaForm{})));
    ASSERT_EQ(run_tgahex({dir + "tiny.tga", tiny}).status, 0);
    for (const char* extension : {".png", ".tga"}) {
        const std::string reference = dir + "reference" + extension;
        ASSERT_EQ(run_hexpreview({hex, std::to_string(kSide), reference}).status, 0);
        const std::string whole = read_text(reference);
        const std::string out = dir + "out" + extension;
        int completed = 0;
        // In steps of 128 KiB, from where the program can start at all:
        // where it converts a one-record file.
        for (int kilobytes = 4096; kilobytes <= 20480; kilobytes += 128) {
            SCOPED_TRACE(std::string(extension) + " at " + std::to_string(kilobytes) + " KiB");
            const std::string limit = "ulimit -v " + std::to_string(kilobytes) + " && exec ";
            // Below this the program cannot do its least: a limit it does not start with.
            if (run_shell(limit + hexpreview_command({tiny, "16", dir + "tiny-preview" + extension})).status != 0) continue;
            fs::remove(out);
            const ProgramRun run = run_shell(limit + hexpreview_command({hex, std::to_string(kSide), out}));
            EXPECT_TRUE(run.status == 0 || run.status == 1) << "status " << run.status << ", " << run.errors;
            EXPECT_EQ(run.errors, "");
            if (run.status == 0) {
                ++completed;
                EXPECT_TRUE(read_text(out) == whole) << "a preview that is not whole";
            } else {
                EXPECT_FALSE(file_exists(out)) << "a failed preview was left";
                EXPECT_NE(run.output.find("memory"), std::string::npos) << run.output;
            }
        }
        EXPECT_GT(completed, 0) << "no limit was enough";
    }
}

// tgahex under the same limits, for a picture whose pixels take less than a
// huge page and so come from a mapping of their own size: where they cannot
// be had the run is refused, never ended by a signal.
TEST(Faults, AtEveryMemoryLimitAConversionIsWholeOrAbsent) {
    if (running_under_wine()) GTEST_SKIP() << "address-space limits are POSIX";
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than any limit here";
#endif
#endif
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than any limit here";
#endif
    const std::string dir = make_test_directory();
    // 512 x 1000: 2,048,000 bytes of pixels, just under a huge page.
    constexpr int kPictureWidth = 512;
    constexpr int kPictureHeight = 1000;
    const std::string input = dir + "in.tga";
    ASSERT_TRUE(write_bytes(input, encode_tga(make_noise_picture(kPictureWidth, kPictureHeight, 19), TgaForm{})));
    const std::string reference = dir + "reference.hex";
    ASSERT_EQ(run_tgahex({input, reference}).status, 0);
    const std::string whole = read_text(reference);
    ASSERT_TRUE(write_bytes(dir + "tiny.tga", encode_tga(make_noise_picture(16, 1, 20), TgaForm{})));
    const std::string out = dir + "out.hex";
    int completed = 0;
    int refused = 0;
    for (int kilobytes = 4096; kilobytes <= 20480; kilobytes += 128) {
        SCOPED_TRACE(std::to_string(kilobytes) + " KiB");
        const std::string limit = "ulimit -v " + std::to_string(kilobytes) + " && exec ";
        // Below this the program cannot do its least: a limit it does not start with.
        if (run_shell(limit + tgahex_command({dir + "tiny.tga", dir + "tiny.hex"})).status != 0) continue;
        fs::remove(out);
        const ProgramRun run = run_shell(limit + tgahex_command({input, out}));
        EXPECT_TRUE(run.status == 0 || run.status == 1) << "status " << run.status << ", " << run.errors;
        EXPECT_EQ(run.errors, "");
        if (run.status == 0) {
            ++completed;
            EXPECT_TRUE(read_text(out) == whole) << "a conversion that is not whole";
        } else {
            ++refused;
            EXPECT_EQ(run.output, tga_line(kPictureWidth, kPictureHeight, 24) + "couldn't load TGA " + input + "\n");
            EXPECT_FALSE(file_exists(out)) << "a failed conversion was left";
        }
    }
    EXPECT_GT(refused, 0) << "no limit was too little for the pixels";
    EXPECT_GT(completed, 0) << "no limit was enough";
}

// strace's number of the first openat of path whose flags hold with and
// not without ("" for none); 0 when there is none.
int open_of(const std::vector<TracedCall>& calls, const std::string& path, const std::string& with, const std::string& without) {
    int count = 0;
    for (const TracedCall& call : calls) {
        if (call.name != "openat") continue;
        ++count;
        const std::string& arguments = call.arguments;
        if (arguments.rfind("AT_FDCWD, \"" + path + "\",", 0) == 0 && arguments.find(with) != std::string::npos &&
            (without.empty() || arguments.find(without) == std::string::npos)) {
            return count;
        }
    }
    return 0;
}

// Whether the process sleeps in an open: a FIFO's that waits for a reader.
bool waiting_in_open(pid_t process_id) {
    if (process_id <= 0 || process_state(process_id) != 'S') return false;
    std::ifstream call("/proc/" + std::to_string(process_id) + "/syscall");
    long number = -1;
    call >> number;
    return number == SYS_openat;
}

// A FIFO's open that waits for a reader and then fails says why.
TEST(Faults, AFifoWhoseWaitingOpenFailsSaysWhy) {
    if (!strace_installed()) GTEST_SKIP() << "strace is not installed";
    const std::string dir = make_test_directory();
    ASSERT_TRUE(write_bytes(dir + "small.tga", encode_tga(make_noise_picture(16, 2, 5), TgaForm{})));
    const std::string fifo = dir + "out.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string trace = dir + "fifo.trace";
    const std::string command = tgahex_command({dir + "small.tga", fifo});
    // Traced once with a reader that comes when the run waits for one.
    const int traced = start_shell(kStrace + " -o " + shell_quote(trace) + " " + command, dir + "console");
    ASSERT_TRUE(wait_until([&] { return waiting_in_open(traced_child(traced)); })) << "the run never waited for a reader";
    ASSERT_EQ(run_shell("timeout 60 cat " + shell_quote(fifo) + " >/dev/null").status, 0);
    const int traced_status = wait_for(traced);
    ASSERT_TRUE(WIFEXITED(traced_status) && WEXITSTATUS(traced_status) == 0) << "wait status " << traced_status;
    const int when = open_of(read_trace(trace), fifo, "O_WRONLY", "O_NONBLOCK");
    ASSERT_GT(when, 0) << "the run never waited for a reader";
    const ProgramRun run =
        run_shell("timeout 60 " + kStrace + " -o /dev/null -e trace=openat -e inject=openat:error=EIO:when=" + std::to_string(when) + " " + command);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, tga_line(16, 2, 24) + "couldn't open " + fifo + " for writing: Input/output error\n");
}

// Two runs that wait for one FIFO's reader, which comes after both: one
// writes, the other is refused, and the reader gets one run's records.
TEST(Faults, TwoRunsWaitingForOneFifosReaderWriteOneAtATime) {
    if (running_under_wine()) GTEST_SKIP() << "FIFOs are POSIX";
    const std::string dir = make_test_directory();
    const std::string fifo = dir + "out.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Each run's records fill the pipe many times over: the run that takes
    // the FIFO is still writing when the other's open returns.
    const std::string names[] = {"first", "second"};
    int children[2];
    for (int i = 0; i < 2; ++i) {
        const std::string input = dir + names[i] + ".tga";
        ASSERT_TRUE(write_bytes(input, encode_tga(make_noise_picture(1024, 512, 20 + i), TgaForm{})));
        ASSERT_EQ(run_tgahex({input, dir + names[i] + ".hex"}).status, 0);
        children[i] = start_shell(tgahex_command({input, fifo}), dir + names[i] + ".console");
    }
    ASSERT_TRUE(wait_until([&] { return waiting_in_open(children[0]) && waiting_in_open(children[1]); })) << "the runs never waited for a reader";
    ASSERT_EQ(run_shell("timeout 60 cat " + shell_quote(fifo) + " >" + shell_quote(dir + "carried")).status, 0);
    int wrote = -1;
    for (int i = 0; i < 2; ++i) {
        const int status = wait_for(children[i]);
        ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
        const std::string console = read_text(dir + names[i] + ".console");
        if (WEXITSTATUS(status) == 0) {
            EXPECT_EQ(wrote, -1) << "both runs wrote";
            wrote = i;
            EXPECT_EQ(console, tga_line(1024, 512, 24));
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 1);
            EXPECT_EQ(console, tga_line(1024, 512, 24) + "couldn't open " + fifo + " for writing: it is being written by another run\n");
        }
    }
    ASSERT_NE(wrote, -1) << "neither run wrote";
    EXPECT_TRUE(read_text(dir + "carried") == read_text(dir + names[wrote] + ".hex")) << "the reader got mixed records";
}

// SIGTERM while a new output's removal is being armed, strace holding the
// run there: the signal waits until the file is armed, and then takes it
// away.
TEST(Faults, AnInterruptWhileANewOutputIsArmedLeavesNoFile) {
    if (!strace_installed()) GTEST_SKIP() << "strace is not installed";
    const std::string dir = make_test_directory();
    const std::string input = dir + "in.tga";
    ASSERT_TRUE(write_bytes(input, encode_tga(make_noise_picture(16, 2, 6), TgaForm{})));
    const std::string out = dir + "out.hex";
    const std::string trace = dir + "arming.trace";
    ASSERT_EQ(run_shell(kStrace + " -o " + shell_quote(trace) + " " + tgahex_command({input, out})).status, 0);
    fs::remove(out);
    const std::vector<TracedCall> calls = read_trace(trace);
    std::size_t opened = 0;
    std::string fd;
    ASSERT_TRUE(find_open(calls, out, true, &opened, &fd));
    std::string name;
    const int when = occurrence(calls, opened, {"openat"}, "AT_FDCWD, \"" + dir.substr(0, dir.size() - 1) + "\"", 1, &name);
    ASSERT_GT(when, 0) << "the output's directory is never opened";
    const int child = start_shell(kStrace + " -o /dev/null -e trace=openat -e inject=openat:delay_enter=2000000:when=" + std::to_string(when) + " " +
                                      tgahex_command({input, out}),
                                  dir + "console");
    pid_t run = -1;
    ASSERT_TRUE(wait_until([&] {
        run = traced_child(child);
        return file_exists(out) && run > 0 && process_state(run) == 't';
    })) << "the run never reached the arming";
    kill(run, SIGTERM);
    wait_for(child);
    EXPECT_FALSE(file_exists(out)) << "an unarmed output was left";
}

// A new output named through eight links, each in turn, with ten
// descriptors: each link's directory is closed once the next is open.
TEST(Faults, AnOutputThroughEightLinksNeedsFewDescriptors) {
    if (running_under_wine()) GTEST_SKIP() << "descriptor limits and these links are POSIX";
    const std::string dir = make_test_directory();
    const std::string input = dir + "in.tga";
    ASSERT_TRUE(write_bytes(input, encode_tga(make_noise_picture(16, 2, 7), TgaForm{})));
    ASSERT_EQ(run_tgahex({input, dir + "records.hex"}).status, 0);
    for (int i = 1; i <= 8; ++i) {
        fs::create_directory(dir + "d" + std::to_string(i));
        fs::create_symlink(i < 8 ? "../d" + std::to_string(i + 1) + "/link" : "../out.hex", dir + "d" + std::to_string(i) + "/link");
    }
    const ProgramRun run = run_shell("ulimit -n 10 && " + tgahex_command({input, dir + "d1/link"}));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, tga_line(16, 2, 24));
    EXPECT_TRUE(read_text(dir + "out.hex") == read_text(dir + "records.hex")) << "the output was not written";
}

// The output is a regular file when the run looks at it and a FIFO when it
// opens it (strace holds the open while the name is given to a FIFO): the
// FIFO is written, once its reader comes, and never read.
TEST(Faults, AnOutputThatBecomesAFifoBeforeItsOpenIsWrittenToItsReader) {
    if (!strace_installed()) GTEST_SKIP() << "strace is not installed";
    const std::string dir = make_test_directory();
    const std::string input = dir + "in.tga";
    ASSERT_TRUE(write_bytes(input, encode_tga(make_noise_picture(kWidth, 16, 8), TgaForm{})));
    ASSERT_EQ(run_tgahex({input, dir + "records.hex"}).status, 0);
    const std::string traced = dir + "traced.hex";
    ASSERT_TRUE(write_text(traced, "an older hex file"));
    const std::string trace = dir + "fifo.trace";
    ASSERT_EQ(run_shell(kStrace + " -o " + shell_quote(trace) + " " + tgahex_command({input, traced})).status, 0);
    const int when = open_of(read_trace(trace), traced, "O_RDWR", "");
    ASSERT_GT(when, 0) << "the existing output is never opened for reading and writing";
    const std::string out = dir + "out.hex";
    ASSERT_TRUE(write_text(out, "an older hex file"));
    const std::string console = dir + "console";
    const int child = start_shell(kStrace + " -o /dev/null -e trace=openat -e inject=openat:delay_enter=2000000:when=" + std::to_string(when) + " " +
                                      tgahex_command({input, out}),
                                  console);
    ASSERT_TRUE(wait_until([&] { return read_text(console) == tga_line(kWidth, 16, 24); })) << "the run never started";
    pid_t run = -1;
    ASSERT_TRUE(wait_until([&] {
        run = traced_child(child);
        return run > 0 && process_state(run) == 't';
    })) << "the run was never held";
    fs::remove(out);
    ASSERT_EQ(mkfifo(out.c_str(), 0600), 0);
    // The reader comes once the run waits for one.
    ASSERT_TRUE(wait_until([&] { return waiting_in_open(run) || process_state(run) == 'Z' || process_state(run) == '\0'; }));
    ASSERT_TRUE(waiting_in_open(run)) << "the run ended without waiting for a reader: " << read_text(console);
    ASSERT_EQ(run_shell("timeout 60 cat " + shell_quote(out) + " >" + shell_quote(dir + "carried")).status, 0);
    const int status = wait_for(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status << ", console: " << read_text(console);
    EXPECT_EQ(read_text(console), tga_line(kWidth, 16, 24));
    EXPECT_TRUE(read_text(dir + "carried") == read_text(dir + "records.hex")) << "the reader got " << read_text(dir + "carried").size() << " bytes";
}

}  // namespace
