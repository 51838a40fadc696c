// End-to-end tests of runs that do not go as planned: interrupted, stopped by
// the system, given a FIFO, or sharing a file with their own console lines.
// None of them may leave a file that passes for a whole picture.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "tga_writer.h"

namespace {

namespace fs = std::filesystem;

bool starts_with_a_record(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char start[5] = {};
    const bool record = std::fread(start, 1, sizeof start, file) == sizeof start && std::string(start, 5) == "+ 10 ";
    std::fclose(file);
    return record;
}

struct Interrupt {
    const char* name;
    int signal_number;
    enum { kNewFile, kExistingFile, kThroughLink, kThroughFortyLinks } output;
};

// The bytes of the long-run picture's records: a run whose file is shorter
// has writes still to make, so its output is still armed for removal.
constexpr std::uintmax_t kLongRunRecordBytes = std::uintmax_t{kLongRunSide} * kLongRunSide / 16 * 63;

enum class Caught { kWhileWriting, kTooLate, kNotAtAll };

// Starts a run, stops it once its records have started and, when it is
// still writing then, sends it the signal. A machine that is busy enough
// can keep this test from acting until the run has made its last write
// (the run takes seconds): that run is no interrupted one, and is let
// finish (kTooLate), to be tried again.
Caught interrupt_a_run(const Interrupt& c, const std::string& dir, const std::string& output, const std::string& target, int* status) {
    const std::string console = dir + c.name + ".console";
    const int child = start_shell(tgahex_command({dir + "in.tga", output}), console);
    if (!wait_until([&] { return starts_with_a_record(target); })) {
        kill(child, SIGKILL);
        wait_for(child);
        ADD_FAILURE() << "the records never started";
        return Caught::kNotAtAll;
    }
    // Held where it is, so that the file's length tells whether writes are
    // still to come; the signal is delivered as it goes on.
    const bool stopped = stop_process(child);
    std::error_code error;
    const bool writing = stopped && fs::file_size(target, error) < kLongRunRecordBytes && !error;
    if (writing) kill(child, c.signal_number);
    kill(child, SIGCONT);
    *status = wait_for(child);
    if (writing) return Caught::kWhileWriting;
    // Ended, or stopped past its last write: then it ends as a whole run.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    EXPECT_EQ(read_text(console), tga_line(kLongRunSide, kLongRunSide, 24));
    return Caught::kTooLate;
}

// A case's output path: the file itself, or a link, or forty, to it.
std::string output_for(const Interrupt& c, const std::string& dir, const std::string& target) {
    if (c.output == Interrupt::kThroughLink) {
        const std::string link = dir + c.name + "-link.hex";
        fs::create_symlink(fs::path(target).filename(), link);
        return link;
    }
    if (c.output != Interrupt::kThroughFortyLinks) return target;
    std::string next = fs::path(target).filename().string();
    for (int link = 1; link <= 40; ++link) {
        const std::string name = std::string(c.name) + "-link" + std::to_string(link) + ".hex";
        fs::create_symlink(next, dir + name);
        next = name;
    }
    return dir + next;
}

TEST(CutShort, AnInterruptedRunLeavesNoOutput) {
    if (running_under_wine()) GTEST_SKIP() << "wine cannot send a console its Ctrl+C";
    const std::string dir = make_test_directory();
    ASSERT_TRUE(write_bytes(dir + "in.tga", encode_long_run_picture()));
    const Interrupt cases[] = {
        {"SIGINT_new_file", SIGINT, Interrupt::kNewFile},
        {"SIGTERM_existing_file", SIGTERM, Interrupt::kExistingFile},
        {"SIGHUP_through_a_link", SIGHUP, Interrupt::kThroughLink},
        // Linux follows at most 40 links while it opens a path.
        {"SIGTERM_through_forty_links", SIGTERM, Interrupt::kThroughFortyLinks},
        {"SIGQUIT", SIGQUIT, Interrupt::kNewFile},
        {"SIGALRM", SIGALRM, Interrupt::kNewFile},
        {"SIGXCPU", SIGXCPU, Interrupt::kNewFile},
        {"SIGVTALRM", SIGVTALRM, Interrupt::kNewFile},
        {"SIGPROF", SIGPROF, Interrupt::kExistingFile},
        {"SIGUSR1", SIGUSR1, Interrupt::kNewFile},
        {"SIGUSR2", SIGUSR2, Interrupt::kNewFile},
    };
    // However busy the machine, one run in this many is caught writing.
    constexpr int kAttempts = 10;
    int too_late = 0;
    for (const Interrupt& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = dir + c.name + ".hex";
        const std::string output = output_for(c, dir, target);
        Caught caught = Caught::kTooLate;
        int status = 0;
        for (int attempt = 0; attempt < kAttempts && caught == Caught::kTooLate; ++attempt) {
            fs::remove(target);
            if (c.output == Interrupt::kExistingFile) {
                ASSERT_TRUE(write_text(target, "an older picture"));
            }
            caught = interrupt_a_run(c, dir, output, target, &status);
            if (caught == Caught::kTooLate) ++too_late;
        }
        ASSERT_EQ(caught, Caught::kWhileWriting) << "no run was caught while it wrote";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << "wait status " << status;
        EXPECT_FALSE(file_exists(target));
        if (c.output == Interrupt::kThroughLink || c.output == Interrupt::kThroughFortyLinks) {
            EXPECT_TRUE(file_exists(output)) << "the link itself was removed";
        }
        EXPECT_EQ(read_text(dir + c.name + ".console"), tga_line(kLongRunSide, kLongRunSide, 24));
    }
    // In the XML report: how often the machine was too busy to catch a run.
    RecordProperty("runs_that_finished_first", too_late);
}

// An interrupt that the caller set to be ignored (nohup, a background job)
// stays ignored: the run goes on to the whole file.
TEST(CutShort, AnIgnoredInterruptStaysIgnored) {
    if (running_under_wine()) GTEST_SKIP() << "wine cannot send a console its Ctrl+C";
    const std::string dir = make_test_directory();
    ASSERT_TRUE(write_bytes(dir + "in.tga", encode_long_run_picture()));
    const std::string output = dir + "out.hex";
    // An inner shell that ignores SIGINT and then becomes the program, as
    // nohup and background jobs hand it on.
    const int child = start_shell("sh -c " + shell_quote("trap '' INT; exec " + tgahex_command({dir + "in.tga", output})), dir + "console");
    ASSERT_TRUE(wait_until([&] { return starts_with_a_record(output); })) << "the records never started";
    kill(child, SIGINT);
    const int status = wait_for(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    EXPECT_EQ(fs::file_size(output), kLongRunRecordBytes);
    fs::remove(output);
}

// hexpreview shares the handling: an interrupt while it writes a picture
// removes that picture.
TEST(CutShort, AnInterruptedPreviewLeavesNoPicture) {
    if (running_under_wine()) GTEST_SKIP() << "wine cannot send a console its Ctrl+C";
    const std::string dir = make_test_directory();
    // 8192 x 8192 bytes of memory: the PNG (192 MiB, checksummed byte by
    // byte) takes long enough to write that the interrupt lands inside it.
    std::vector<std::uint8_t> file = tga_header(10, 8192, 8192, 24);
    for (std::size_t i = 0; i < std::size_t{8192} * 8192 / 128; ++i) file.insert(file.end(), {0xFF, static_cast<std::uint8_t>(i), 0x80, 0x40});
    ASSERT_TRUE(write_bytes(dir + "in.tga", file));
    ASSERT_EQ(run_tgahex({dir + "in.tga", dir + "in.hex"}).status, 0);
    const std::string picture = dir + "preview.png";
    const int child = start_shell(hexpreview_command({dir + "in.hex", "8192", picture}), dir + "console");
    ASSERT_TRUE(wait_until([&] { return file_exists(picture); })) << "the picture was never opened";
    kill(child, SIGTERM);
    const int status = wait_for(child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
    EXPECT_FALSE(file_exists(picture));
}

// Only a regular file is removed: a FIFO (like a device) is not the run's
// to take away.
TEST(CutShort, AnInterruptLeavesAFifoAlone) {
    if (running_under_wine()) GTEST_SKIP() << "wine cannot send a console its Ctrl+C";
    const std::string dir = make_test_directory();
    ASSERT_TRUE(write_bytes(dir + "in.tga", encode_long_run_picture()));
    const std::string fifo = dir + "out.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int child = start_shell(tgahex_command({dir + "in.tga", fifo}), dir + "console");
    // The writer fills the FIFO and then waits on this reader. Opened
    // without waiting, so that a writer that never comes fails the test
    // instead of hanging it.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string start;
    wait_until([&] {
        char bytes[5];
        const ssize_t got = read(reader, bytes, 5 - start.size());
        if (got > 0) start.append(bytes, static_cast<std::size_t>(got));
        return start.size() == 5;
    });
    EXPECT_EQ(start, "+ 10 ");
    kill(child, SIGINT);
    const int status = wait_for(child);
    close(reader);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "wait status " << status;
    EXPECT_TRUE(file_exists(fifo));
}

struct FifoOutput {
    std::string name;
    std::string fifo;
    std::string command;
    std::string console;    // the line printed before the output is opened
    std::string reference;  // a file that holds what the FIFO must carry
    bool reader_first;      // the reader opens the FIFO before the program starts
};

// An output FIFO: the program waits for a reader that comes late, and for
// one that drains the pipe slowly, without failing a write or losing a
// byte. Each step is made to happen, not left to timing: a late reader opens
// only once the program sleeps with the FIFO still closed, and any reader
// reads only once the pipe is full.
TEST(CutShort, AFifoOutputWaitsForALateAndSlowReader) {
    if (running_under_wine()) GTEST_SKIP() << "FIFOs are POSIX";
    if (!file_exists("/proc/self/stat")) GTEST_SKIP() << "needs /proc to see the program wait";
    const std::string dir = make_test_directory();
    // 258048 bytes of records, 196626 of picture: several pipes' worth.
    const TestPicture picture = make_noise_picture(256, 256, 10);
    ASSERT_TRUE(write_bytes(dir + "in.tga", encode_tga(picture, TgaForm{})));
    ASSERT_TRUE(write_text(dir + "reference.hex", reference_hex(picture)));
    ASSERT_EQ(run_hexpreview({dir + "reference.hex", "256", dir + "reference.tga"}).status, 0);
    std::vector<FifoOutput> cases;
    for (const bool reader_first : {true, false}) {
        const std::string when = reader_first ? "_reader_first" : "_reader_late";
        const std::string hex = dir + "out" + when + ".hex";
        const std::string tga = dir + "out" + when + ".tga";
        cases.push_back({"tgahex" + when, hex, tgahex_command({dir + "in.tga", hex}), tga_line(256, 256, 24), dir + "reference.hex", reader_first});
        cases.push_back({"hexpreview" + when, tga, hexpreview_command({dir + "reference.hex", "256", tga}), "preview 256 256\n",
                         dir + "reference.tga", reader_first});
    }
    for (const FifoOutput& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(mkfifo(c.fifo.c_str(), 0600), 0);
        // Opened without waiting, here and by the program, so that nothing
        // in the test can hang on the other side.
        int reader = c.reader_first ? open(c.fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        const std::string console = dir + c.name + ".console";
        const int child = start_shell(c.command, console);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        if (!c.reader_first) {
            // Past its console line the program has nothing to sleep on but
            // the FIFO's missing reader.
            char state = process_state(child);
            while (!(read_text(console) == c.console && state == 'S') && state != 'Z' && state != '\0' &&
                   std::chrono::steady_clock::now() < give_up) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                state = process_state(child);
            }
            EXPECT_EQ(state, 'S') << "the program did not wait for a reader";
            reader = open(c.fifo.c_str(), O_RDONLY | O_NONBLOCK);
        }
        ASSERT_GE(reader, 0);
        std::size_t pipe_capacity = 4096;
#ifdef F_GETPIPE_SZ
        const int capacity = fcntl(reader, F_GETPIPE_SZ);
        if (capacity > 0) pipe_capacity = static_cast<std::size_t>(capacity);
#endif
        const auto pipe_holds = [reader] {
            int bytes = 0;
            return ioctl(reader, FIONREAD, &bytes) == 0 ? static_cast<std::size_t>(bytes) : 0;
        };
        // Full: the kernel counts a pipe's room in pages, so a page that
        // began with a short write may stay part empty.
        constexpr std::size_t kPageBytes = 4096;
        const auto pipe_full = [&] { return pipe_holds() + kPageBytes > pipe_capacity && process_state(child) == 'S'; };
        while (!pipe_full() && process_state(child) != 'Z' && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(pipe_full()) << "the program never filled the pipe: it holds " << pipe_holds() << " bytes";

        // A page at a time, with a pause after each: the program meets a
        // full pipe again and again.
        std::string carried;
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() < give_up) {
            pollfd ready = {reader, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) continue;
            char page[4096];
            const ssize_t got = read(reader, page, sizeof page);
            if (got > 0) {
                carried.append(page, static_cast<std::size_t>(got));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ended = got == 0;  // every writer has closed the FIFO
        }
        close(reader);
        EXPECT_TRUE(ended) << "the FIFO was not closed in time";
        if (!ended) kill(child, SIGKILL);
        const int status = wait_for(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status << ", console: " << read_text(console);
        EXPECT_EQ(read_text(console), c.console);
        EXPECT_TRUE(carried == read_text(c.reference)) << carried.size() << " bytes carried";
        EXPECT_TRUE(file_exists(c.fifo));
    }
}

// A write that the system stops is reported like any failed write, and the
// file keeps what was written.
TEST(CutShort, StoppedWritesAreReportedFailures) {
    if (running_under_wine()) GTEST_SKIP() << "file-size limits and FIFOs are POSIX";
    const std::string dir = make_test_directory();
    ASSERT_TRUE(write_bytes(dir + "in.tga", encode_tga(make_noise_picture(256, 400, 7), TgaForm{})));
    const std::string limited = dir + "limited.hex";
    const ProgramRun too_large = run_shell("ulimit -f 64; " + tgahex_command({dir + "in.tga", limited}));
    EXPECT_EQ(too_large.status, 255);
    EXPECT_EQ(too_large.output, tga_line(256, 400, 24) + "couldn't write " + limited + ": File too large\n");
    EXPECT_TRUE(file_exists(limited));

    // A TGA preview that the limit stops inside a row keeps whole rows, as
    // on a full disk; an existing file's name is kept.
    ASSERT_EQ(run_tgahex({dir + "in.tga", dir + "whole.hex"}).status, 0);
    const std::string preview = dir + "preview.tga";
    ASSERT_TRUE(write_text(preview, "an older preview"));
    const ProgramRun cut = run_shell("ulimit -f 64; " + hexpreview_command({dir + "whole.hex", "256", preview}));
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.output, "preview 256 400\ncouldn't write " + preview + ": File too large\n");
    const std::uint64_t size = fs::file_size(preview);
    constexpr std::uint64_t kHeadBytes = 18 + 19;  // the header and hexpreview's mark with its check
    EXPECT_GT(size, kHeadBytes);
    EXPECT_EQ((size - kHeadBytes) % (256 * 3), 0u) << "the last row is cut short: " << size << " bytes";

    const std::string fifo = dir + "out.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const ProgramRun reader_gone = run_shell("timeout 60 head -c 100 " + shell_quote(fifo) + " >/dev/null & " +
                                             tgahex_command({dir + "in.tga", fifo}) + "; s=$?; wait; exit $s");
    EXPECT_EQ(reader_gone.status, 255);
    EXPECT_EQ(reader_gone.output, tga_line(256, 400, 24) + "couldn't write " + fifo + ": Broken pipe\n");
    EXPECT_TRUE(file_exists(fifo));
}

// Memory that the system will not give, for the pixels or the records, is a
// refusal: status 1, the reason where there is one, and no output.
TEST(CutShort, MemoryThatCannotBeHadIsARefusal) {
    if (running_under_wine()) GTEST_SKIP() << "memory limits are POSIX";
    const std::string limit = "ulimit -v 400000; ";  // 400 MB of address space
    if (run_shell(limit + tgahex_command({"--version"})).status != 0)
        GTEST_SKIP() << "the program cannot start under a memory limit (a sanitizer build)";
    const std::string dir = make_test_directory();
    // 1 GiB of pixels from 8 MiB of file.
    ASSERT_TRUE(write_bytes(dir + "long.tga", encode_long_run_picture()));
    // A file of 2 GiB without blocks, for which the reader takes room for
    // the most records it could hold before it reads one.
    const std::string hex = dir + "large.hex";
    ASSERT_TRUE(write_text(hex, ""));
    constexpr std::uintmax_t kHexBytes = std::uintmax_t{1} << 31;
    fs::resize_file(hex, kHexBytes);
    struct Case {
        const char* name;
        std::string command;
        std::string output;
        std::string out;
    };
    const Case cases[] = {
        {"pixels", tgahex_command({dir + "long.tga", dir + "out.hex"}),
         tga_line(kLongRunSide, kLongRunSide, 24) + "couldn't load TGA " + dir + "long.tga\n", dir + "out.hex"},
        {"records", hexpreview_command({hex, "16", dir + "out.tga"}),
         hex + ": not enough memory for " + std::to_string((kHexBytes / 62 + 1) * 16) + " bytes\n", dir + "out.tga"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = run_shell(limit + c.command);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, c.output);
        EXPECT_FALSE(file_exists(c.out));
    }
    fs::remove(hex);
}

// Neither program waits on an input that is not a regular file.
TEST(CutShort, InputsThatAreNotFilesAreRefusedAtOnce) {
    const std::string dir = make_test_directory();
    const std::string fifo = dir + "picture.tga";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> inputs = {fifo, "/dev/null"};
    // A socket, which open() refuses outright; wine cannot tell it apart.
    const std::string socket = dir + "socket.tga";
    if (!running_under_wine() &&
        run_shell("/usr/bin/python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' " + shell_quote(socket)).status == 0) {
        inputs.push_back(socket);
    }
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        const ProgramRun tgahex = run_shell("timeout 20 " + tgahex_command({input, dir + "out.hex"}));
        EXPECT_EQ(tgahex.status, 1);
        EXPECT_EQ(tgahex.output, "couldn't load TGA " + input + "\nit is not a regular file, so its size cannot be checked before reading\n");
        const ProgramRun preview = run_shell("timeout 20 " + hexpreview_command({input, "16", dir + "out.tga"}));
        EXPECT_EQ(preview.status, 1);
        EXPECT_EQ(preview.output, "couldn't read " + input + ": it is not a regular file\n");
        EXPECT_FALSE(file_exists(dir + "out.hex"));
        EXPECT_FALSE(file_exists(dir + "out.tga"));
    }
}

// Console lines are written when printed, so that they never land on top of
// the output when standard output goes to the same file.
TEST(CutShort, StandardOutputIntoTheOutputFileLeavesItWhole) {
    const std::string dir = make_test_directory();
    const TestPicture picture = make_noise_picture(64, 6, 8);
    ASSERT_TRUE(write_bytes(dir + "in.tga", encode_tga(picture, TgaForm{})));
    ASSERT_EQ(run_tgahex({dir + "in.tga", dir + "reference.hex"}).status, 0);
    ASSERT_EQ(run_hexpreview({dir + "reference.hex", "64", dir + "reference.png"}).status, 0);
    const std::string hex = dir + "out.hex";
    const std::string png = dir + "out.png";
    struct Case {
        const char* name;
        std::string script;
        std::string output;
        std::string reference;
    };
    std::vector<Case> cases = {
        {"tgahex_named_output", tgahex_command({dir + "in.tga", hex}) + " >" + shell_quote(hex), hex, dir + "reference.hex"},
        {"hexpreview_named_output", hexpreview_command({dir + "reference.hex", "64", png}) + " >" + shell_quote(png), png, dir + "reference.png"},
        // Standard input closed: the input file then opens as descriptor 0,
        // which is a file like any other.
        {"tgahex_standard_input_closed", tgahex_command({dir + "in.tga", hex}) + " <&-", hex, dir + "reference.hex"},
        {"hexpreview_standard_input_closed", hexpreview_command({dir + "reference.hex", "64", png}) + " <&-", png, dir + "reference.png"},
    };
    if (!running_under_wine()) {
        cases.push_back({"tgahex_dev_stdout", tgahex_command({dir + "in.tga", "/dev/stdout"}) + " >" + shell_quote(hex), hex, dir + "reference.hex"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(c.output);
        const ProgramRun run = run_shell(c.script);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(read_text(c.output), read_text(c.reference));
    }
}

// On a full disk hexpreview removes a picture that it made, found through
// the link it was given, and never the link or a file that was there.
TEST(CutShort, PreviewOnAFullDiskRemovesOnlyWhatItMade) {
    const std::string dir = make_test_directory();
    const std::string small = dir + "small";
    fs::create_directory(small);
    if (mount("tgahex-test", small.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    ASSERT_TRUE(write_bytes(dir + "in.tga", encode_tga(make_noise_picture(256, 300, 9), TgaForm{})));
    ASSERT_EQ(run_tgahex({dir + "in.tga", dir + "in.hex"}).status, 0);

    const ProgramRun made = run_hexpreview({dir + "in.hex", "256", small + "/made.png"});
    EXPECT_EQ(made.status, 1);
    EXPECT_EQ(made.output, "preview 256 300\ncouldn't write " + small + "/made.png: No space left on device\n");
    EXPECT_FALSE(file_exists(small + "/made.png"));

    // Wine cannot create a file through a dangling POSIX link.
    if (!running_under_wine()) {
        fs::create_symlink(small + "/linked.png", dir + "dangling.png");
        const ProgramRun linked = run_hexpreview({dir + "in.hex", "256", dir + "dangling.png"});
        EXPECT_EQ(linked.status, 1);
        EXPECT_EQ(linked.output, "preview 256 300\ncouldn't write " + dir + "dangling.png: No space left on device\n");
        EXPECT_FALSE(file_exists(small + "/linked.png"));
        EXPECT_TRUE(file_exists(dir + "dangling.png"));
    }

    ASSERT_TRUE(write_text(small + "/existing.png", "an older picture"));
    const ProgramRun existing = run_hexpreview({dir + "in.hex", "256", small + "/existing.png"});
    EXPECT_EQ(existing.status, 1);
    EXPECT_TRUE(file_exists(small + "/existing.png"));
    EXPECT_GT(fs::file_size(small + "/existing.png"), 0u);
    umount(small.c_str());
}

// The empty file that a picture without pixels gives reads back as one.
TEST(CutShort, TheEmptyHexFilePreviews) {
    const std::string dir = make_test_directory();
    ASSERT_TRUE(write_text(dir + "empty.hex", ""));
    const ProgramRun tga = run_hexpreview({dir + "empty.hex", "16", dir + "empty.tga"});
    EXPECT_EQ(tga.status, 0);
    EXPECT_EQ(tga.output, "preview 16 0\n");
    const ProgramRun back = run_tgahex({dir + "empty.tga", dir + "back.hex"});
    EXPECT_EQ(back.status, 0);
    EXPECT_TRUE(file_exists(dir + "back.hex"));
    EXPECT_EQ(read_text(dir + "back.hex"), "");

    const ProgramRun png = run_hexpreview({dir + "empty.hex", "16", dir + "empty.png"});
    EXPECT_EQ(png.status, 1);
    EXPECT_EQ(png.output, "the file holds no records, and a PNG cannot show a picture without rows; write a TGA\n");
    EXPECT_FALSE(file_exists(dir + "empty.png"));
}

// cmd's own redirection of standard output into the output file: wine's cmd
// holds the file without sharing writing, so the records go through the
// handle that the program was given.
TEST(CutShort, CmdRedirectionIntoTheOutputFile) {
    if (!running_under_wine()) GTEST_SKIP() << "cmd is Windows' shell";
    const std::string dir = make_test_directory();
    const TestPicture picture = make_noise_picture(64, 6, 8);
    ASSERT_TRUE(write_bytes(dir + "in.tga", encode_tga(picture, TgaForm{})));
    ASSERT_EQ(run_tgahex({dir + "in.tga", dir + "reference.hex"}).status, 0);
    ASSERT_TRUE(write_text(dir + "out.hex", "an older picture, longer than the records would leave of it"));
    const std::string session = wine_command() + " cmd /c " + shell_quote(windows_executable("tgahex") + " in.tga out.hex > out.hex");
    const ProgramRun run = run_shell("cd " + shell_quote(dir) + " && " + session);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_text(dir + "out.hex"), read_text(dir + "reference.hex"));
    // And a failure leaves the records as far as written, without its line.
    const ProgramRun refused = run_shell("cd " + shell_quote(dir) + " && " + wine_command() + " cmd /c " +
                                         shell_quote(windows_executable("tgahex") + " in.tga in.tga > out.hex"));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(read_text(dir + "out.hex"), "tga 64 6 24\r\nrefusing to write in.tga: it is the input image\r\n");
}

#ifdef TGAHEX_PIPE_SERVER
// A named pipe with a single instance as the output, Windows' FIFO: nothing
// before the real open may take up its one instance, and a reader that
// leaves is a broken pipe as on Linux.
TEST(CutShort, WindowsNamedPipeAsTheOutput) {
    if (!running_under_wine()) GTEST_SKIP() << "Windows named pipes";
    const std::string dir = make_test_directory();
    ASSERT_TRUE(write_bytes(dir + "small.tga", encode_tga(make_noise_picture(64, 6, 10), TgaForm{})));
    ASSERT_TRUE(write_bytes(dir + "large.tga", encode_tga(make_noise_picture(256, 400, 11), TgaForm{})));
    ASSERT_EQ(run_tgahex({dir + "small.tga", dir + "small.hex"}).status, 0);
    struct Case {
        const char* name;
        const char* picture;
        int reader_limit;  // bytes the reader takes before it leaves; 0: all
        int status;
        std::string reason;
    };
    const Case cases[] = {
        {"whole", "small", 0, 0, ""},
        {"reader_leaves", "large", 100, 255, "Broken pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pipe = "\\\\.\\pipe\\tgahex-test-" + std::to_string(getpid()) + "-" + c.name;
        const std::string ready = dir + c.name + ".ready";
        const std::string capture = dir + c.name + ".capture";
        const int server = start_shell(wine_command() + " " + shell_quote(TGAHEX_PIPE_SERVER) + " " + shell_quote(pipe.substr(9)) + " " +
                                           std::to_string(c.reader_limit) + " " + shell_quote(capture) + " " + shell_quote(ready),
                                       dir + c.name + ".server");
        ASSERT_TRUE(wait_until([&] { return file_exists(ready); })) << "the pipe's server never started";
        const std::string input = dir + c.picture + ".tga";
        const ProgramRun run = run_shell("timeout 120 " + tgahex_command({input, pipe}));
        const int server_status = wait_for(server);
        EXPECT_TRUE(WIFEXITED(server_status) && WEXITSTATUS(server_status) == 0) << read_text(dir + c.name + ".server");
        EXPECT_EQ(run.status, c.status);
        const std::string line = c.picture == std::string("small") ? tga_line(64, 6, 24) : tga_line(256, 400, 24);
        EXPECT_EQ(run.output, c.status == 0 ? line : line + "couldn't write " + pipe + ": " + c.reason + "\n");
        if (c.reader_limit == 0) {
            EXPECT_EQ(read_text(capture), read_text(dir + "small.hex"));
        }
    }
}
#endif

// A small output that fits in one write block, on a full disk: the reason
// is the system's for a full disk, and the file holds no record. The output
// is there before the disk fills (wine cannot create a file on a full disk).
TEST(CutShort, SmallOutputOnAFullDisk) {
    const std::string dir = make_test_directory();
    const std::string small = dir + "small";
    fs::create_directory(small);
    if (mount("tgahex-test", small.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string output = small + "/out.hex";
    ASSERT_TRUE(write_text(output, ""));
    // Fills the disk to its last byte.
    std::FILE* filler = std::fopen((small + "/filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    const std::vector<char> block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {}
    std::fclose(filler);
    ASSERT_TRUE(write_bytes(dir + "in.tga", encode_tga(make_noise_picture(16, 2, 12), TgaForm{})));
    const ProgramRun run = run_tgahex({dir + "in.tga", output});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.output, tga_line(16, 2, 24) + "couldn't write " + output + ": No space left on device\n");
    EXPECT_EQ(read_text(output), "");
    umount(small.c_str());
}

// A failed write ends the writing: an output larger than the disk keeps
// exactly the whole records written before the failure, never a gap or a
// record cut short; a TGA preview keeps whole rows.
TEST(CutShort, AFailedWriteEndsTheWriting) {
    const std::string dir = make_test_directory();
    const std::string small = dir + "small";
    fs::create_directory(small);
    if (mount("tgahex-test", small.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    ASSERT_TRUE(write_bytes(dir + "in.tga", encode_tga(make_noise_picture(256, 400, 13), TgaForm{})));
    ASSERT_EQ(run_tgahex({dir + "in.tga", dir + "whole.hex"}).status, 0);
    const std::string output = small + "/out.hex";
    const ProgramRun run = run_tgahex({dir + "in.tga", output});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.output, tga_line(256, 400, 24) + "couldn't write " + output + ": No space left on device\n");
    const std::string kept = read_text(output);
    EXPECT_GT(kept.size(), 0u);
    EXPECT_EQ(kept.size() % 63, 0u) << "the last record is cut short";
    EXPECT_EQ(kept, read_text(dir + "whole.hex").substr(0, kept.size()));

    // Written over an existing file, whose blocks the disk already holds in
    // part, so that a write fails in the middle of a row.
    fs::remove(output);
    const std::string preview = small + "/preview.tga";
    ASSERT_TRUE(write_text(preview, std::string(20000, 'x')));
    const ProgramRun shown = run_hexpreview({dir + "whole.hex", "256", preview});
    EXPECT_EQ(shown.status, 1);
    const std::uint64_t size = fs::file_size(preview);
    constexpr std::uint64_t kHeadBytes = 18 + 19;  // the header and hexpreview's mark with its check
    EXPECT_GT(size, kHeadBytes);
    EXPECT_EQ((size - kHeadBytes) % (256 * 3), 0u) << "the last row is cut short";
    umount(small.c_str());
}

// An interrupt removes the file that the run opened and never another that
// has taken its name since. Wine turns SIGINT into the console's Ctrl+C
// event, so this runs against both builds.
TEST(CutShort, AnInterruptRemovesOnlyTheFileItOpened) {
    const std::string dir = make_test_directory();
    ASSERT_TRUE(write_bytes(dir + "in.tga", encode_long_run_picture()));
    for (const bool name_taken : {false, true}) {
        SCOPED_TRACE(name_taken ? "name taken by another file" : "the run's own file");
        const std::string output = dir + "out.hex";
        const int child = start_shell(tgahex_command({dir + "in.tga", output}), dir + "console");
        ASSERT_TRUE(wait_until([&] { return starts_with_a_record(output); })) << "the records never started";
        if (name_taken) {
            fs::rename(output, dir + "moved.hex");
            ASSERT_TRUE(write_text(output, "somebody else's file"));
        }
        kill(child, SIGINT);
        const int status = wait_for(child);
        if (running_under_wine()) {
            // STATUS_CONTROL_C_EXIT, of which a POSIX parent sees the low byte.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0x3A) << "wait status " << status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "wait status " << status;
        }
        if (name_taken) {
            EXPECT_EQ(read_text(output), "somebody else's file");
        } else {
            EXPECT_FALSE(file_exists(output));
        }
        fs::remove(output);
        fs::remove(dir + "moved.hex");
    }
}

}  // namespace
