// The largest picture that a TGA header can describe, 32752 x 32767 at 32
// bits: over 4 GiB of pixels, whose sizes overflow 32-bit arithmetic. The
// input is a sparse file and the 4 GiB of records stream through a FIFO, so
// the test needs memory but almost no disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "run_program.h"
#include "tga_writer.h"

namespace {

TEST(LargestImage, ConvertsWithTheRightRecordCountAndLastAddress) {
    if (running_under_wine()) GTEST_SKIP() << "FIFOs are a POSIX test device";
    const int width = 32752;
    const int height = 32767;
    const std::string dir = make_test_directory();
    const std::string input = dir + "largest.tga";
    const std::string output = dir + "largest.hex";
    ASSERT_TRUE(write_bytes(input, tga_header(2, width, height, 32)));
    const std::uint64_t pixels = std::uint64_t{width} * height;
    std::filesystem::resize_file(input, 18 + pixels * 4);  // all-zero pixels, not stored on disk
    ASSERT_EQ(mkfifo(output.c_str(), 0600), 0);

    ProgramRun run;
    std::thread converter([&] {
        run = run_tgahex({input, output});
        // Should the converter never open the FIFO, open it here so that the
        // reader below does not wait for ever.
        const int unblock = open(output.c_str(), O_WRONLY | O_NONBLOCK);
        if (unblock >= 0) close(unblock);
    });
    const int fd = open(output.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::uint64_t total = 0;
    std::string tail;
    static char chunk[1 << 20];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) {
        total += static_cast<std::uint64_t>(got);
        tail.append(chunk, static_cast<std::size_t>(got));
        if (tail.size() > 4096) tail.erase(0, tail.size() - 63);
    }
    close(fd);
    converter.join();

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "tga 32752 32767 32\n");
    const std::uint64_t records = pixels / 16;
    EXPECT_EQ(total, records * 63);
    char last[80];
    std::snprintf(last, sizeof last, "+ 10 %08llX", static_cast<unsigned long long>((records - 1) * 16));
    std::string expected_last = last;
    for (int i = 0; i < 16; ++i) expected_last += " 00";
    expected_last += "\r\n";
    ASSERT_GE(tail.size(), 63u);
    EXPECT_EQ(tail.substr(tail.size() - 63), expected_last);
    EXPECT_EQ(expected_last.substr(0, 13), "+ 10 3FF78000");
}

}  // namespace
