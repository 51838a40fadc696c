// Times whole runs of tgahex against two baselines in the same run: cat
// copying a file as large as the output (the I/O floor), and a per-byte
// implementation of the same conversion. Runs of every command are
// interleaved so that machine noise hits all alike; each figure is a median.
//
//   tgahex_bench [--runs N] [--dir DIRECTORY] [--skip-largest]
//
// It reports; it never fails on a time. It fails only when outputs differ.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

#include "tga_writer.h"

namespace {

struct Timing {
    double seconds = 0;
    long peak_kib = 0;
    int status = -1;
};

// Runs a program with its standard output sent to stdout_path: its console
// lines, or for cat the copy it makes.
Timing time_command(const std::vector<std::string>& command, const std::string& stdout_path = "/dev/null") {
    // Dirty pages that an earlier command left would otherwise be written
    // back while this one runs, and slow whichever command comes next.
    sync();
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) dup2(out, STDOUT_FILENO);
        std::vector<char*> arguments;
        for (const std::string& part : command) arguments.push_back(const_cast<char*>(part.c_str()));
        arguments.push_back(nullptr);
        execvp(arguments[0], arguments.data());
        _exit(127);
    }
    Timing timing;
    int status = 0;
    struct rusage usage;
    wait4(child, &status, 0, &usage);
    timing.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    timing.peak_kib = usage.ru_maxrss;
    timing.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return timing;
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

}  // namespace

int main(int argc, char** argv) {
    int runs = 7;
    std::string directory = BENCH_DATA_DIR;
    bool largest = true;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--dir" && i + 1 < argc) {
            directory = argv[++i];
        } else if (argument == "--skip-largest") {
            largest = false;
        } else {
            std::printf("usage: tgahex_bench [--runs N] [--dir DIRECTORY] [--skip-largest]\n");
            return 2;
        }
    }
    std::filesystem::create_directories(directory);
    const std::string dir = directory + "/";
    const std::string tgahex = TGAHEX_EXECUTABLE;
    const std::string naive = NAIVE_EXECUTABLE;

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
    add("noise-24", noise, plain24, true, "");
    add("noise-32", noise, plain32, true, "noise-24");
    add("noise-24-rle", noise, rle24, false, "noise-24");
    add("noise-24-top-first", noise, top24, false, "noise-24");
    add("card-24", card, plain24, true, "");
    add("card-24-rle", card, rle24, false, "card-24");
    noise = TestPicture();
    card = TestPicture();

    bool outputs_match = true;
    for (int run = 0; run < runs; ++run) {
        for (Case& c : cases) {
            const std::string out = dir + c.name + ".hex";
            std::remove(out.c_str());
            const Timing converted = time_command({tgahex, c.input, out});
            if (converted.status != 0) {
                std::printf("tgahex failed on %s (status %d)\n", c.name.c_str(), converted.status);
                return 1;
            }
            c.tgahex.push_back(converted.seconds);
            c.tgahex_peak_kib = std::max(c.tgahex_peak_kib, converted.peak_kib);
            c.cat.push_back(time_command({"cat", out}, dir + "cat-copy.hex").seconds);
            if (c.has_baseline) c.baseline.push_back(time_command({naive, c.input, dir + c.name + ".baseline.hex"}).seconds);
            if (run == 0) {
                if (c.has_baseline && !same_file_contents(out, dir + c.name + ".baseline.hex")) {
                    std::printf("MISMATCH: tgahex and the baseline differ on %s\n", c.name.c_str());
                    outputs_match = false;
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
        }
    }

    std::printf("\nmedians of %d interleaved runs; output %.1f MiB per picture\n", runs,
                static_cast<double>(4096 * 4096 / 16 * 63) / (1 << 20));
    std::printf("%-20s %10s %8s %12s %11s %16s %12s %14s\n", "input", "tgahex ms", "cat ms", "baseline ms",
                "tgahex/cat", "baseline/tgahex", "peak MiB", "buffer+16 MiB");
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
        std::printf("%-20s %10.1f %8.1f %12s %11.2f %16s %12.1f %14.1f\n", c.name.c_str(), ours, floor, baseline,
                    ours / floor, speedup, static_cast<double>(c.tgahex_peak_kib) / 1024, buffer_mib + 16);
    }
    for (const Case& c : cases) {
        if (c.same_as_case.empty()) continue;
        const auto reference = std::find_if(cases.begin(), cases.end(), [&](const Case& other) { return other.name == c.same_as_case; });
        std::printf("%s takes %.2f x the time of %s\n", c.name.c_str(), median(c.tgahex) / median(reference->tgahex),
                    c.same_as_case.c_str());
    }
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
        std::printf("\nlargest picture, %d x %d at 32 bits (%.1f GiB of pixels), medians of %d interleaved runs:\n", width,
                    height, static_cast<double>(pixels * 4) / (1u << 30), largest_runs);
        std::printf("  tgahex %.2f s, cat %.2f s, tgahex/cat %.2f; peak %.1f MiB (buffer %.1f MiB + 16 MiB allowed)\n",
                    median(ours), median(floor), median(ours) / median(floor), static_cast<double>(peak_kib) / 1024,
                    static_cast<double>(pixels * 4) / (1 << 20));
        std::printf("  %llu records, last \"%s\": %s\n", static_cast<unsigned long long>(size / 63), last_line.c_str(),
                    right ? "right" : "WRONG");
        if (!right) outputs_match = false;
        std::remove(input.c_str());
        std::remove(output.c_str());
    }
    if (!outputs_match) {
        std::printf("outputs differ: see MISMATCH lines above\n");
        return 1;
    }
    return 0;
}
