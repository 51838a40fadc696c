// Times whole runs of tgahex against two baselines in the same run: cat
// copying a file as large as the output (the I/O floor), and a per-byte
// implementation of the same conversion. In the same rounds it times
// hexpreview against cat of its input, and loops of many conversions of
// small pictures against loops of as many cats, where starting the program
// is most of the work. Runs of every command are interleaved so that machine
// noise hits all alike, after a warm-up round that is checked but not
// counted; each figure is a median. Commands are timed as a shell runs them,
// one after another with no sync() between: what an earlier one left to be
// written back is written back while later ones run, as it is for a user.
// hexpreview is timed in two places, in DIRECTORY and in MEMORY_DIRECTORY
// (a tmpfs), each against cat of its input there.
//
//   tgahex_bench [--runs N] [--dir DIRECTORY] [--memory-dir MEMORY_DIRECTORY] [--skip-largest] [--skip-prepare]
//
// Last, tgaprepare against ImageMagick and Pillow (prepare_rows.h), which
// --skip-prepare leaves out.
//
// It reports; it never fails on a time. It fails only when outputs differ.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "prepare_rows.h"
#include "stored_png.h"
#include "tga_writer.h"

extern char** environ;

namespace {

// Conversions in one timed loop of small pictures: enough that a loop takes
// a second or more, so that the clock's and the fork's noise is small beside
// it.
constexpr int kSmallLoopRuns = 1000;

struct Timing {
    double seconds = 0;
    long peak_kib = 0;
    int status = -1;
};

std::vector<char*> argument_list(const std::vector<std::string>& command) {
    std::vector<char*> arguments;
    for (const std::string& part : command) arguments.push_back(const_cast<char*>(part.c_str()));
    arguments.push_back(nullptr);
    return arguments;
}

// Forks and runs a program with its standard output sent to stdout_path (its
// console lines, or for cat the copy it makes). A forked child's peak memory
// is its own plus what it touches of this process's before exec.
pid_t fork_command(const std::vector<std::string>& command, const std::string& stdout_path) {
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) dup2(out, STDOUT_FILENO);
        std::vector<char*> arguments = argument_list(command);
        execvp(arguments[0], arguments.data());
        _exit(127);
    }
    return child;
}

// The same through posix_spawn, which starts the child without copying this
// process's page tables, so that the start costs the same whatever this
// process holds. The
// child's peak memory is then this process's highest, so it is not reported.
pid_t spawn_command(const std::vector<std::string>& command, const std::string& stdout_path) {
    std::vector<char*> arguments = argument_list(command);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? child : -1;
}

Timing run_command(const std::vector<std::string>& command, const std::string& stdout_path, bool spawn) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = spawn ? spawn_command(command, stdout_path) : fork_command(command, stdout_path);
    Timing timing;
    if (child < 0) return timing;
    int status = 0;
    struct rusage usage;
    wait4(child, &status, 0, &usage);
    timing.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    timing.peak_kib = usage.ru_maxrss;
    timing.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return timing;
}

Timing time_command(const std::vector<std::string>& command, const std::string& stdout_path = "/dev/null") {
    return run_command(command, stdout_path, false);
}

// The same command kSmallLoopRuns times in a row: the total time, and the
// first failing status (0 when every run succeeded).
Timing time_loop(const std::vector<std::string>& command, const std::string& stdout_path) {
    Timing total;
    total.status = 0;
    for (int i = 0; i < kSmallLoopRuns; ++i) {
        const Timing one = run_command(command, stdout_path, true);
        total.seconds += one.seconds;
        if (total.status == 0) total.status = one.status;
    }
    return total;
}

// time_command as prepare_rows.h asks for it.
double timed_run(const std::vector<std::string>& command, int* status) {
    const Timing timing = time_command(command);
    *status = timing.status;
    return timing.seconds;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool same_file_contents(const std::string& a, const std::string& b) {
    return read_text(a) == read_text(b);
}

struct Case {
    std::string name;
    std::string input;
    bool has_baseline;         // the per-byte baseline reads this form
    std::string same_as_case;  // must give the same records as this case
    std::vector<double> tgahex, cat, baseline;
    long tgahex_peak_kib = 0;
    std::uint64_t pixels = 0;
};

// hexpreview showing one case's records, against cat copying them, in one
// directory: its own copy of the records, the preview written over the last
// round's and cat's copy over its last, as a shell user running them again
// has it.
struct PreviewCase {
    std::string storage;  // what the directory is on
    std::string dir;
    std::string extension;  // tga or png
    std::vector<double> hexpreview, cat, ratio;
    long peak_kib = 0;
};

// What a directory is on, by its file system.
std::string storage_of(const std::string& dir) {
    struct statfs fs;
    if (statfs(dir.c_str(), &fs) != 0) return "?";
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x01021994ul: return "memory (tmpfs)";
        case 0xEF53ul: return "disk (ext4)";
        case 0x58465342ul: return "disk (xfs)";
        case 0x9123683Eul: return "disk (btrfs)";
        default: return "disk";
    }
}

// A loop of conversions of one small picture, against a loop of cat copying
// the records.
struct SmallLoop {
    std::string name;
    std::string input;
    std::string expected;  // the records, written the plain way
    std::vector<double> tgahex, cat;
};

// The pixels of a 24-bit TGA, in either row order, as red, green, blue, top row
// first; empty when the file is not of that size.
std::string rgb_of_tga(const std::string& tga, int width, int height) {
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
    if (tga.size() < 18) return "";
    const std::size_t start = 18 + static_cast<std::uint8_t>(tga[0]);
    if (tga.size() != start + row_bytes * static_cast<std::size_t>(height)) return "";
    // Descriptor bit 5: rows stored top first.
    const bool top_first = (static_cast<std::uint8_t>(tga[17]) & 0x20) != 0;
    std::string rgb;
    for (int i = 0; i < height; ++i) {
        const int y = top_first ? i : height - 1 - i;
        const char* row = &tga[start + static_cast<std::size_t>(y) * row_bytes];
        for (int x = 0; x < width; ++x) rgb.append({row[3 * x + 2], row[3 * x + 1], row[3 * x]});
    }
    return rgb;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7;
    std::string directory = BENCH_DATA_DIR;
    std::string memory_directory = "/dev/shm/tgahex-bench-" + std::to_string(getpid());
    bool largest = true;
    bool prepare = true;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--dir" && i + 1 < argc) {
            directory = argv[++i];
        } else if (argument == "--memory-dir" && i + 1 < argc) {
            memory_directory = argv[++i];
        } else if (argument == "--skip-largest") {
            largest = false;
        } else if (argument == "--skip-prepare") {
            prepare = false;
        } else {
            std::printf("usage: tgahex_bench [--runs N] [--dir DIRECTORY] [--memory-dir MEMORY_DIRECTORY] [--skip-largest] [--skip-prepare]\n");
            return 2;
        }
    }
    std::filesystem::create_directories(directory);
    std::filesystem::create_directories(memory_directory);
    const std::string dir = directory + "/";
    const std::string tgahex = TGAHEX_EXECUTABLE;
    const std::string naive = NAIVE_EXECUTABLE;
    const std::string hexpreview = HEXPREVIEW_EXECUTABLE;

    std::printf("generating 4096 x 4096 inputs in %s\n", directory.c_str());
    // The pictures are dropped once written: a child forked from this
    // process counts the memory it inherits in its own peak until exec.
    TestPicture noise = make_noise_picture(4096, 4096, 7);
    TestPicture card = make_test_card(4096, 4096);
    std::vector<Case> cases;
    auto add = [&](const std::string& name, const TestPicture& picture, TgaForm form, bool baseline, const std::string& same_as) {
        const std::string input = dir + name + ".tga";
        write_bytes(input, encode_tga(picture, form));
        Case c;
        c.name = name;
        c.input = input;
        c.has_baseline = baseline;
        c.same_as_case = same_as;
        c.pixels = static_cast<std::uint64_t>(picture.width) * picture.height;
        cases.push_back(c);
    };
    TgaForm plain24;
    TgaForm plain32;
    plain32.pixel_depth = 32;
    TgaForm rle24 = plain24;
    rle24.image_type = 10;
    TgaForm top24 = plain24;
    top24.top_row_first = true;
    TgaForm plain16;
    plain16.pixel_depth = 16;
    add("noise-24", noise, plain24, true, "");
    add("noise-32", noise, plain32, true, "noise-24");
    // 5 bits a channel keep the 3 or 2 that a packed pixel takes.
    add("noise-16", noise, plain16, false, "noise-24");
    add("noise-24-rle", noise, rle24, false, "noise-24");
    add("noise-24-top-first", noise, top24, false, "noise-24");
    add("card-24", card, plain24, true, "");
    add("card-24-rle", card, rle24, false, "card-24");
    noise = TestPicture();
    card = TestPicture();

    // hexpreview shows the first case's records, in both of its forms, in
    // each place; the TGA first, since the PNG is checked against it.
    std::vector<PreviewCase> previews;
    for (const std::string& place : {directory, memory_directory}) {
        const std::string records = place + "/preview-input.hex";
        if (time_command({tgahex, cases[0].input, records}).status != 0) {
            std::printf("tgahex failed on %s\n", cases[0].name.c_str());
            return 1;
        }
        for (const char* extension : {"tga", "png"}) {
            PreviewCase p;
            p.storage = storage_of(place);
            p.dir = place + "/";
            p.extension = extension;
            previews.push_back(p);
        }
    }

    std::vector<SmallLoop> loops;
    for (const int side : {64, 16}) {
        const TestPicture picture = make_noise_picture(side, side, 11);
        SmallLoop loop;
        loop.name = std::to_string(side) + "x" + std::to_string(side) + "-24";
        loop.input = dir + loop.name + ".tga";
        loop.expected = reference_hex(picture);
        write_bytes(loop.input, encode_tga(picture, plain24));
        loops.push_back(loop);
    }

    bool outputs_match = true;
    // Round 0 warms up: its outputs are checked, its times not counted.
    for (int round = 0; round <= runs; ++round) {
        const bool counted = round > 0;
        // While the loops of small runs at the end of a round go on, the VM
        // takes back the memory freed before them, and the next large run
        // would pay for it on first touch: one conversion and its cat, not
        // counted, take that cost, so that every timed conversion follows a
        // conversion and a cat. The baselines, which free more memory and
        // take longer, come after them all.
        time_command({tgahex, cases[0].input, dir + "warm-up.hex"});
        time_command({"cat", dir + "warm-up.hex"}, dir + "cat-copy.hex");
        std::remove((dir + "warm-up.hex").c_str());
        for (Case& c : cases) {
            const std::string out = dir + c.name + ".hex";
            std::remove(out.c_str());
            const Timing converted = time_command({tgahex, c.input, out});
            if (converted.status != 0) {
                std::printf("tgahex failed on %s (status %d)\n", c.name.c_str(), converted.status);
                return 1;
            }
            const double copied = time_command({"cat", out}, dir + "cat-copy.hex").seconds;
            if (counted) {
                c.tgahex.push_back(converted.seconds);
                c.tgahex_peak_kib = std::max(c.tgahex_peak_kib, converted.peak_kib);
                c.cat.push_back(copied);
                continue;
            }
            if (!same_file_contents(out, dir + "cat-copy.hex")) {
                std::printf("MISMATCH: cat's copy differs on %s\n", c.name.c_str());
                outputs_match = false;
            }
            if (!c.same_as_case.empty() && !same_file_contents(out, dir + c.same_as_case + ".hex")) {
                std::printf("MISMATCH: %s and %s differ\n", c.name.c_str(), c.same_as_case.c_str());
                outputs_match = false;
            }
        }
        for (Case& c : cases) {
            if (!c.has_baseline) continue;
            const std::string out = dir + c.name + ".baseline.hex";
            const double plain = time_command({naive, c.input, out}).seconds;
            if (counted) {
                c.baseline.push_back(plain);
            } else if (!same_file_contents(dir + c.name + ".hex", out)) {
                std::printf("MISMATCH: tgahex and the baseline differ on %s\n", c.name.c_str());
                outputs_match = false;
            }
        }

        for (PreviewCase& p : previews) {
            const std::string preview_input = p.dir + "preview-input.hex";
            const std::string out = p.dir + "preview." + p.extension;
            const Timing shown = time_command({hexpreview, preview_input, "4096", out});
            if (shown.status != 0) {
                std::printf("hexpreview failed on %s (status %d)\n", out.c_str(), shown.status);
                return 1;
            }
            const double copied = time_command({"cat", preview_input}, p.dir + "cat-copy.hex").seconds;
            if (counted) {
                p.hexpreview.push_back(shown.seconds);
                p.peak_kib = std::max(p.peak_kib, shown.peak_kib);
                p.cat.push_back(copied);
                p.ratio.push_back(shown.seconds / copied);
            }
            if (counted) continue;
            if (!same_file_contents(p.dir + "cat-copy.hex", preview_input)) {
                std::printf("MISMATCH: cat's copy of %s differs\n", preview_input.c_str());
                outputs_match = false;
            }
            if (p.extension == "tga") {
                // Packing the preview's pixels again gives the same bytes.
                const Timing back = time_command({tgahex, out, p.dir + "preview-back.hex"});
                if (back.status != 0 || !same_file_contents(p.dir + "preview-back.hex", preview_input)) {
                    std::printf("MISMATCH: the TGA preview does not convert back to %s\n", preview_input.c_str());
                    outputs_match = false;
                }
                std::remove((p.dir + "preview-back.hex").c_str());
            } else {
                StoredPng png;
                std::string reason;
                if (!read_stored_png(read_text(out), &png, &reason)) {
                    std::printf("MISMATCH: the PNG preview cannot be read: %s\n", reason.c_str());
                    outputs_match = false;
                } else if (png.rgb != rgb_of_tga(read_text(p.dir + "preview.tga"), 4096, 4096)) {
                    std::printf("MISMATCH: the PNG preview's pixels are not the TGA preview's\n");
                    outputs_match = false;
                }
            }
        }

        for (SmallLoop& loop : loops) {
            const std::string out = dir + loop.name + ".hex";
            const std::string copy = dir + loop.name + "-copy.hex";
            const Timing converted = time_loop({tgahex, loop.input, out}, "/dev/null");
            const Timing copied = time_loop({"cat", out}, copy);
            if (converted.status != 0 || copied.status != 0) {
                std::printf("a run in the loop over %s failed\n", loop.name.c_str());
                return 1;
            }
            if (counted) {
                loop.tgahex.push_back(converted.seconds);
                loop.cat.push_back(copied.seconds);
            } else if (read_text(out) != loop.expected || read_text(copy) != loop.expected) {
                std::printf("MISMATCH: the records of %s or cat's copy of them differ from the plain ones\n", loop.name.c_str());
                outputs_match = false;
            }
        }
    }

    std::printf("\nafter a warm-up round, medians of %d interleaved runs; output %.1f MiB per picture\n", runs,
                static_cast<double>(4096 * 4096 / 16 * 63) / (1 << 20));
    std::printf("%-20s %10s %8s %12s %11s %16s %12s %14s\n", "input", "tgahex ms", "cat ms", "baseline ms", "tgahex/cat", "baseline/tgahex",
                "peak MiB", "buffer+16 MiB");
    for (const Case& c : cases) {
        const double ours = median(c.tgahex) * 1000;
        const double floor = median(c.cat) * 1000;
        const double buffer_mib = static_cast<double>(c.pixels * 4) / (1 << 20);
        char baseline[32] = "-";
        char speedup[32] = "-";
        if (c.has_baseline) {
            const double plain = median(c.baseline) * 1000;
            std::snprintf(baseline, sizeof baseline, "%.1f", plain);
            std::snprintf(speedup, sizeof speedup, "%.1f", plain / ours);
        }
        std::printf("%-20s %10.1f %8.1f %12s %11.2f %16s %12.1f %14.1f\n", c.name.c_str(), ours, floor, baseline, ours / floor, speedup,
                    static_cast<double>(c.tgahex_peak_kib) / 1024, buffer_mib + 16);
    }
    for (const Case& c : cases) {
        if (c.same_as_case.empty()) continue;
        const auto reference = std::find_if(cases.begin(), cases.end(), [&](const Case& other) { return other.name == c.same_as_case; });
        std::printf("%s takes %.2f x the time of %s\n", c.name.c_str(), median(c.tgahex) / median(reference->tgahex), c.same_as_case.c_str());
    }

    std::printf(
        "\nhexpreview of %s's records (%.1f MiB) as a 4096 x 4096 picture against cat of them (cat IN > OUT), medians of %d interleaved runs\n",
        cases[0].name.c_str(), static_cast<double>(4096 * 4096 / 16 * 63) / (1 << 20), runs);
    std::printf("%-16s %-7s %14s %8s %15s %19s %12s\n", "storage", "output", "hexpreview ms", "cat ms", "hexpreview/cat", "in-round ratios",
                "peak MiB");
    for (const PreviewCase& p : previews) {
        const double shown = median(p.hexpreview) * 1000;
        const double copied = median(p.cat) * 1000;
        std::printf("%-16s %-7s %14.1f %8.1f %15.2f %19.2f %12.1f\n", p.storage.c_str(), p.extension.c_str(), shown, copied, shown / copied,
                    median(p.ratio), static_cast<double>(p.peak_kib) / 1024);
    }

    std::printf("\nloops of %d runs, one picture converted again and again against cat copying its records, medians of %d interleaved runs\n",
                kSmallLoopRuns, runs);
    std::printf("%-20s %15s %12s %11s %16s %13s\n", "input", "tgahex loop ms", "cat loop ms", "tgahex/cat", "tgahex ms a run", "cat ms a run");
    for (const SmallLoop& loop : loops) {
        const double converted = median(loop.tgahex) * 1000;
        const double copied = median(loop.cat) * 1000;
        std::printf("%-20s %15.1f %12.1f %11.2f %16.3f %13.3f\n", loop.name.c_str(), converted, copied, converted / copied,
                    converted / kSmallLoopRuns, copied / kSmallLoopRuns);
    }

    for (const SmallLoop& loop : loops) {
        std::remove(loop.input.c_str());
        std::remove((dir + loop.name + ".hex").c_str());
        std::remove((dir + loop.name + "-copy.hex").c_str());
    }
    for (const PreviewCase& p : previews) {
        std::remove((p.dir + "preview." + p.extension).c_str());
        std::remove((p.dir + "preview-input.hex").c_str());
        std::remove((p.dir + "cat-copy.hex").c_str());
    }
    std::error_code ignored;
    std::filesystem::remove(memory_directory, ignored);
    for (const Case& c : cases) {
        std::remove((dir + c.name + ".hex").c_str());
        std::remove((dir + c.name + ".baseline.hex").c_str());
        std::remove(c.input.c_str());
    }
    std::remove((dir + "cat-copy.hex").c_str());

    if (largest) {
        // The largest picture a header allows: a sparse file of zero pixels.
        const int width = 32752;
        const int height = 32767;
        const std::string input = dir + "largest.tga";
        const std::string output = dir + "largest.hex";
        const std::string copy = dir + "largest-copy.hex";
        write_bytes(input, tga_header(2, width, height, 32));
        const std::uint64_t pixels = std::uint64_t{width} * height;
        std::filesystem::resize_file(input, 18 + pixels * 4);
        const std::uint64_t records = pixels / 16;
        char expected_head[32];
        std::snprintf(expected_head, sizeof expected_head, "+ 10 %08llX", static_cast<unsigned long long>((records - 1) * 16));
        // Each run takes seconds and writes 8 GiB, so fewer runs than above.
        const int largest_runs = std::min(runs, 3);
        std::vector<double> ours;
        std::vector<double> floor;
        long peak_kib = 0;
        bool right = true;
        std::uint64_t size = 0;
        std::string last_line;
        for (int run = 0; run < largest_runs; ++run) {
            // Removed first, so that no run pays for freeing the last output.
            std::remove(output.c_str());
            const Timing converted = time_command({tgahex, input, output});
            ours.push_back(converted.seconds);
            peak_kib = std::max(peak_kib, converted.peak_kib);
            size = 0;
            last_line.clear();
            if (std::FILE* file = std::fopen(output.c_str(), "rb")) {
                std::fseek(file, 0, SEEK_END);
                size = static_cast<std::uint64_t>(std::ftell(file));
                char tail[64] = {0};
                if (size >= 63 && std::fseek(file, -63, SEEK_END) == 0 && std::fread(tail, 1, 63, file) == 63) last_line.assign(tail, 13);
                std::fclose(file);
            }
            right = right && converted.status == 0 && size == records * 63 && last_line == expected_head;
            std::remove(copy.c_str());
            floor.push_back(time_command({"cat", output}, copy).seconds);
            std::remove(copy.c_str());
        }
        std::printf("\nlargest picture, %d x %d at 32 bits (%.1f GiB of pixels), medians of %d interleaved runs:\n", width, height,
                    static_cast<double>(pixels * 4) / (1u << 30), largest_runs);
        std::printf("  tgahex %.2f s, cat %.2f s, tgahex/cat %.2f; peak %.1f MiB (buffer %.1f MiB + 16 MiB allowed)\n", median(ours), median(floor),
                    median(ours) / median(floor), static_cast<double>(peak_kib) / 1024, static_cast<double>(pixels * 4) / (1 << 20));
        std::printf("  %llu records, last \"%s\": %s\n", static_cast<unsigned long long>(size / 63), last_line.c_str(), right ? "right" : "WRONG");
        if (!right) outputs_match = false;
        std::remove(input.c_str());
        std::remove(output.c_str());
    }
    const bool prepared = !prepare || run_prepare_rows({dir, TGAPREPARE_EXECUTABLE, BENCH_PALETTE, runs}, timed_run);
    if (!outputs_match) {
        std::printf("outputs differ: see MISMATCH lines above\n");
        return 1;
    }
    return prepared ? 0 : 1;
}
