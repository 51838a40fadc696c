// End-to-end tests of the output's life where another program changes the
// name or the file at the one moment that counts: strace holds the run in a
// system call while the test acts. Whatever happens, no file that the run
// did not make is written or removed, and a file that two runs reach is
// whole or absent.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "run_program.h"
#include "tga_forms.h"
#include "tga_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 256;
constexpr int kHeight = 600;
// Long enough for the test to act while the run is held, however busy the
// machine; the test waits for the hold itself, not for the time.
const std::string kHold = "3000000";

bool strace_installed() {
    return !running_under_wine() && command_installed("strace");
}

// strace, and the environment a traced program needs: LeakSanitizer, in a
// sanitizer build, refuses to run under a tracer.
const std::string kStrace = "env ASAN_OPTIONS=detect_leaks=0 strace -qq";

// strace's number (counted from 1 among the calls of that name) of the
// first call named name, in the trace at path, after a line that holds
// after (from the start, for ""), whose line holds every one of words and
// which did not fail; 0 when there is none. *result is what it returned.
int numbered_call(const std::string& path, const std::string& name, const std::vector<std::string>& words, std::string* result = nullptr,
                  const std::string& after = "") {
    std::ifstream trace(path);
    std::string line;
    int count = 0;
    bool looking = after.empty();
    while (std::getline(trace, line)) {
        const bool named = line.rfind(name + "(", 0) == 0;
        count += named ? 1 : 0;
        const std::size_t equals = line.rfind(" = ");
        const bool failed = equals == std::string::npos || line.compare(equals + 3, 2, "-1") == 0;
        bool all = named && !failed && looking;
        for (const std::string& word : words) all = all && line.find(word) != std::string::npos;
        looking = looking || line.find(after) != std::string::npos;
        if (!all) continue;
        if (result != nullptr) *result = line.substr(equals + 3, line.find(' ', equals + 3) - equals - 3);
        return count;
    }
    return 0;
}

// The program that strace, running as process_id, started.
pid_t traced_child(int process_id) {
    std::ifstream children("/proc/" + std::to_string(process_id) + "/task/" + std::to_string(process_id) + "/children");
    pid_t child = -1;
    children >> child;
    return child;
}

// Whether the program under strace (process_id) is held by it as it enters
// the system call of number call.
bool held_in(int process_id, long call) {
    const pid_t child = traced_child(process_id);
    if (child <= 0 || process_state(child) != 't') return false;
    std::ifstream status("/proc/" + std::to_string(child) + "/syscall");
    long number = -1;
    status >> number;
    return number == call;
}

std::string refusal(const std::string& out, const std::string& why) {
    return "refusing to write " + out + ": " + why + "\n";
}

// The fixtures: an input, its records and their preview, which stands for
// a user's picture.
struct Fixtures {
    std::string dir;
    std::string input;
    std::string records;
    std::string picture;
};

Fixtures make_fixtures() {
    Fixtures made;
    made.dir = make_test_directory();
    made.input = made.dir + "in.tga";
    EXPECT_TRUE(write_bytes(made.input, encode_tga(make_noise_picture(kWidth, kHeight, 21), TgaForm{})));
    EXPECT_EQ(run_tgahex({made.input, made.dir + "records.hex"}).status, 0);
    made.records = read_text(made.dir + "records.hex");
    EXPECT_EQ(run_hexpreview({made.dir + "records.hex", std::to_string(kWidth), made.dir + "picture.png"}).status, 0);
    made.picture = read_text(made.dir + "picture.png");
    return made;
}

// A link that names no file yet, given as the output: its target appears,
// a picture, while the run is held just before it would make it. The
// exclusive create then fails and the picture is checked as any existing
// file.
TEST(OutputLife, ALinksTargetThatAppearsBeforeTheCreateIsChecked) {
    if (!strace_installed()) GTEST_SKIP() << "strace is not installed";
    const Fixtures made = make_fixtures();
    const std::string out = made.dir + "out.hex";
    const std::string target = made.dir + "target.png";
    fs::create_symlink("target.png", out);
    const std::string trace = made.dir + "clean.trace";
    ASSERT_EQ(run_shell(kStrace + " -o " + shell_quote(trace) + " " + tgahex_command({made.input, out})).status, 0);
    const int create = numbered_call(trace, "openat", {"O_CREAT"});
    ASSERT_GT(create, 0) << "the target is never made";
    fs::remove(target);
    const std::string console = made.dir + "console";
    const int run = start_shell(kStrace + " -o /dev/null -e trace=openat -e inject=openat:delay_enter=" + kHold + ":when=" + std::to_string(create) +
                                    " " + tgahex_command({made.input, out}),
                                console);
    ASSERT_TRUE(wait_until([&] { return held_in(run, SYS_openat) && !read_text(console).empty(); })) << "the run was never held";
    ASSERT_TRUE(write_text(target, made.picture));
    const int status = wait_for(run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
    EXPECT_EQ(read_text(console), tga_line(kWidth, kHeight, 24) + refusal(out, "it holds a picture, not a hex load file"));
    EXPECT_TRUE(read_text(target) == made.picture) << "the picture was written";
}

// The run's status call on the file that it has just made fails, and a
// user's file is renamed over the name meanwhile: without the identity the
// name is all there is, so nothing is removed, and the line says so.
TEST(OutputLife, AFailedStatusOfTheFileMadeRemovesNothing) {
    if (!strace_installed()) GTEST_SKIP() << "strace is not installed";
    const Fixtures made = make_fixtures();
    const std::string out = made.dir + "out.hex";
    const std::string trace = made.dir + "clean.trace";
    ASSERT_EQ(run_shell(kStrace + " -o " + shell_quote(trace) + " " + tgahex_command({made.input, out})).status, 0);
    std::string fd;
    const std::string create = "\"" + out + "\", O_WRONLY|O_CREAT";
    ASSERT_GT(numbered_call(trace, "openat", {create}, &fd), 0);
    // glibc asks for a descriptor's status with either call.
    std::string name = "fstat";
    int status_call = numbered_call(trace, name, {"fstat(" + fd + ","}, nullptr, create);
    if (status_call == 0) status_call = numbered_call(trace, name = "newfstatat", {"newfstatat(" + fd + ", \"\""}, nullptr, create);
    ASSERT_GT(status_call, 0) << "the file made is never looked at";
    fs::remove(out);
    ASSERT_TRUE(write_text(made.dir + "mine.hex", "a user's own file"));
    const std::string console = made.dir + "console";
    const int run = start_shell(kStrace + " -o /dev/null -e trace=" + name + " -e inject=" + name + ":error=EIO:delay_enter=" + kHold +
                                    ":when=" + std::to_string(status_call) + " " + tgahex_command({made.input, out}),
                                console);
    // Held as it enters the call, whose number strace may already have
    // taken away to fail it.
    ASSERT_TRUE(wait_until([&] { return file_exists(out) && (held_in(run, SYS_fstat) || held_in(run, SYS_newfstatat) || held_in(run, -1)); }))
        << "the run was never held";
    fs::rename(made.dir + "mine.hex", out);
    const int status = wait_for(run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
    EXPECT_EQ(read_text(console), tga_line(kWidth, kHeight, 24) + "couldn't open " + out +
                                      " for writing: Input/output error; the empty file it made there stays, since the system would not tell "
                                      "which file it is\n");
    EXPECT_EQ(read_text(out), "a user's own file");
}

// The run removes the file that it made (interrupted while it writes, or
// refused as its lock fails) and is held as it unlinks; a user's file is
// renamed over the name meanwhile. What is unlinked is the file checked,
// under the private name that it was moved to, and the user's file stays.
TEST(OutputLife, AFileRenamedOverTheNameAsTheRunRemovesItsOwnStays) {
    if (!strace_installed()) GTEST_SKIP() << "strace is not installed";
    const Fixtures made = make_fixtures();
    ASSERT_TRUE(write_bytes(made.dir + "long.tga", encode_long_run_picture()));
    const std::string out = made.dir + "out.hex";
    struct Removal {
        const char* name;
        std::string input;
        std::string more_faults;  // strace's words that make the run remove its file
        bool interrupted;
    };
    const std::vector<Removal> removals = {
        {"interrupted_while_writing", made.dir + "long.tga", "", true},
        {"refused_as_the_lock_fails", made.input, " -e inject=flock:error=ENOLCK", false},
    };
    for (const Removal& removal : removals) {
        SCOPED_TRACE(removal.name);
        fs::remove(out);
        ASSERT_TRUE(write_text(made.dir + "mine.hex", "a user's own file"));
        const std::string console = made.dir + removal.name + ".console";
        const int run = start_shell(kStrace + " -o /dev/null -e trace=unlinkat,flock -e inject=unlinkat:delay_enter=" + kHold + removal.more_faults +
                                        " " + tgahex_command({removal.input, out}),
                                    console);
        if (removal.interrupted) {
            ASSERT_TRUE(wait_until([&] { return file_exists(out) && fs::file_size(out) > 0; })) << "the records never started";
            kill(traced_child(run), SIGTERM);
        }
        ASSERT_TRUE(wait_until([&] { return held_in(run, SYS_unlinkat); })) << "the run never removed its file";
        fs::rename(made.dir + "mine.hex", out);
        const int status = wait_for(run);
        if (removal.interrupted) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
        }
        EXPECT_EQ(read_text(out), "a user's own file");
        for (const auto& entry : fs::directory_iterator(made.dir)) {
            EXPECT_NE(entry.path().filename().string().rfind(".tgahex-", 0), 0u) << entry.path() << " stays";
        }
    }
}

// A picture is written into the output (as cp writes: the same file,
// emptied and filled) while the run is held just before it locks it: once
// the lock is held the check is made again, and the picture is kept.
TEST(OutputLife, APictureWrittenBeforeTheLockIsRefused) {
    if (!strace_installed()) GTEST_SKIP() << "strace is not installed";
    const Fixtures made = make_fixtures();
    const std::string out = made.dir + "out.hex";
    ASSERT_TRUE(write_text(out, "an older hex file"));
    const std::string console = made.dir + "console";
    const int run = start_shell(
        kStrace + " -o /dev/null -e trace=flock -e inject=flock:delay_enter=" + kHold + ":when=1 " + tgahex_command({made.input, out}), console);
    ASSERT_TRUE(wait_until([&] { return held_in(run, SYS_flock); })) << "the run was never held";
    {
        std::ofstream into(out, std::ios::binary | std::ios::trunc);
        into << made.picture;
    }
    const int status = wait_for(run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
    EXPECT_EQ(read_text(console), tga_line(kWidth, kHeight, 24) + refusal(out, "it holds a picture, not a hex load file"));
    EXPECT_TRUE(read_text(out) == made.picture) << "the picture was written";
}

// Two runs onto one new name: the first makes the file and is held before
// it locks it; the second finds the file, fails to write and stays in the
// failed write for a while. The file that no run found there is either
// whole or absent: here the second run is refused, and the first writes it.
TEST(OutputLife, TwoRunsOntoOneNewNameLeaveNothingPartial) {
    if (!strace_installed()) GTEST_SKIP() << "strace is not installed";
    const Fixtures made = make_fixtures();
    const std::string out = made.dir + "out.hex";
    const std::string first_console = made.dir + "first.console";
    const int first =
        start_shell(kStrace + " -o /dev/null -e trace=flock -e inject=flock:delay_enter=" + kHold + ":when=1 " + tgahex_command({made.input, out}),
                    first_console);
    ASSERT_TRUE(wait_until([&] { return file_exists(out) && held_in(first, SYS_flock); })) << "the first run was never held";
    const ProgramRun second = run_shell(kStrace + " -o /dev/null -e trace=write -e inject=write:error=ENOSPC:delay_exit=5000000:when=3 " +
                                        tgahex_command({made.input, out}));
    const int status = wait_for(first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.output, tga_line(kWidth, kHeight, 24) + "couldn't open " + out + " for writing: it is being written by another run\n");
    EXPECT_TRUE(!file_exists(out) || read_text(out) == made.records) << "a partial file stays";
    EXPECT_TRUE(read_text(out) == made.records) << "the first run's file is not whole";
}

}  // namespace
