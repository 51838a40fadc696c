// The platform seam on POSIX systems (Linux, the BSDs, macOS).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform.h"

namespace {

// Transparent huge pages are 2 MiB on x86-64 and arm64; a block aligned to
// them lets the kernel back it with few large pages instead of many small
// ones, which saves most of the time spent faulting in a fresh picture.
constexpr std::uint64_t kHugePageBytes = 2u << 20;

// The interrupts after which a half-written output must not stay behind.
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// The output's real path (links resolved) while an interrupt should remove
// it. Set with the interrupts blocked, read by the handler.
char* g_output_path = nullptr;
volatile std::sig_atomic_t g_output_armed = 0;

extern "C" void on_interrupt(int signal_number) {
    // Only async-signal-safe calls: unlink, sigaction, raise.
    if (g_output_armed != 0) unlink(g_output_path);
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    // Delivered as soon as the handler returns and the signal is unblocked:
    // the process ends with the signal's own status.
    raise(signal_number);
}

void block_interrupts(sigset_t* previous) {
    sigset_t interrupts;
    sigemptyset(&interrupts);
    for (int signal_number : kInterrupts) sigaddset(&interrupts, signal_number);
    sigprocmask(SIG_BLOCK, &interrupts, previous);
}

// The signal mask from before platform_hold_interrupts.
sigset_t g_interrupts_before_hold;

// Retries a call that a signal cut short; returns 0 or its error number.
template <typename Call>
int retry(Call call) {
    for (;;) {
        if (call() != -1) return 0;
        if (errno != EINTR) return errno;
    }
}

}  // namespace

void platform_start_program(int*, char***) {
    // A closed pipe or a file-size limit then fails the write (EPIPE, EFBIG)
    // instead of killing the process without a word.
    std::signal(SIGPIPE, SIG_IGN);
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    for (int signal_number : kInterrupts) {
        struct sigaction action = {};
        struct sigaction previous = {};
        action.sa_handler = on_interrupt;
        sigemptyset(&action.sa_mask);
        for (int other : kInterrupts) sigaddset(&action.sa_mask, other);
        // An interrupt that the caller chose to ignore (nohup, a background
        // job) stays ignored.
        if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(signal_number, &action, nullptr);
    }
}

bool platform_is_help_switch(const char*) {
    return false;
}

void platform_write_console(const char* text, std::size_t length) {
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
}

int platform_open_file(const char* utf8_path, PlatformOpen how, PlatformFile* file) {
    constexpr int kAtOnce = O_NONBLOCK | O_CLOEXEC;
    int flags = 0;
    switch (how) {
        case PlatformOpen::kRead: flags = O_RDONLY | kAtOnce; break;
        case PlatformOpen::kCreateNew: flags = O_WRONLY | O_CREAT | O_EXCL | kAtOnce; break;
        // O_EXCL refuses to follow a link; a plain O_CREAT makes the file it
        // points to.
        case PlatformOpen::kCreateThroughLink: flags = O_WRONLY | O_CREAT | kAtOnce; break;
        case PlatformOpen::kExistingAtOnce: flags = O_WRONLY | kAtOnce; break;
        case PlatformOpen::kExistingWaiting: flags = O_WRONLY | O_CLOEXEC; break;
    }
    int fd = -1;
    const int error = retry([&] { return fd = open(utf8_path, flags, 0666); });
    if (error != 0) return error;
    // Opened without waiting; from now on reads and writes wait as usual
    // where a pipe or a terminal makes them.
    if ((flags & O_NONBLOCK) != 0) {
        const int status = fcntl(fd, F_GETFL);
        if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
            const int fcntl_error = errno;
            close(fd);
            return fcntl_error;
        }
    }
    *file = fd;
    return 0;
}

int platform_file_kind(PlatformFile file, PlatformFileKind* kind, std::uint64_t* size) {
    struct stat status;
    if (fstat(static_cast<int>(file), &status) != 0) return errno;
    *size = 0;
    if (S_ISREG(status.st_mode)) {
        *kind = PlatformFileKind::kRegular;
        *size = static_cast<std::uint64_t>(status.st_size);
    } else {
        *kind = S_ISDIR(status.st_mode) ? PlatformFileKind::kDirectory : PlatformFileKind::kOther;
    }
    return 0;
}

int platform_read(PlatformFile file, void* bytes, std::size_t count, std::size_t* got) {
    ssize_t result = 0;
    const int error = retry([&] { return result = read(static_cast<int>(file), bytes, count); });
    *got = error == 0 ? static_cast<std::size_t>(result) : 0;
    return error;
}

int platform_write(PlatformFile file, const void* bytes, std::size_t count, std::size_t* written) {
    ssize_t result = 0;
    const int error = retry([&] { return result = write(static_cast<int>(file), bytes, count); });
    *written = error == 0 ? static_cast<std::size_t>(result) : 0;
    return error;
}

int platform_truncate(PlatformFile file) {
    return retry([&] { return ftruncate(static_cast<int>(file), 0); });
}

int platform_close(PlatformFile file) {
    // Linux closes the descriptor even when close reports EINTR, so it is
    // never retried, and an interrupted close has still closed the file.
    if (close(static_cast<int>(file)) == 0 || errno == EINTR) return 0;
    return errno;
}

void platform_release_read_cache(PlatformFile file, std::uint64_t bytes) {
#ifdef POSIX_FADV_DONTNEED
    posix_fadvise(static_cast<int>(file), 0, static_cast<off_t>(bytes), POSIX_FADV_DONTNEED);
#else
    (void)file;
    (void)bytes;
#endif
}

bool platform_same_file(const char* utf8_path_a, const char* utf8_path_b) {
    struct stat a;
    struct stat b;
    if (stat(utf8_path_a, &a) != 0 || stat(utf8_path_b, &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void platform_hold_interrupts() {
    block_interrupts(&g_interrupts_before_hold);
}

void platform_release_interrupts() {
    sigprocmask(SIG_SETMASK, &g_interrupts_before_hold, nullptr);
}

int platform_arm_removal(const char* utf8_path, PlatformFile) {
    g_output_armed = 0;
    std::free(g_output_path);
    g_output_path = realpath(utf8_path, nullptr);
    if (g_output_path == nullptr) return errno;
    g_output_armed = 1;
    return 0;
}

void platform_disarm_removal() {
    g_output_armed = 0;
}

bool platform_remove_armed_file() {
    g_output_armed = 0;
    return g_output_path != nullptr && unlink(g_output_path) == 0;
}

void* platform_allocate_memory(std::uint64_t bytes) {
    if (bytes == 0 || bytes > static_cast<std::uint64_t>(SIZE_MAX) - kHugePageBytes) return nullptr;
    const std::size_t length = static_cast<std::size_t>(bytes);
    if (bytes < kHugePageBytes) {
        void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return block == MAP_FAILED ? nullptr : block;
    }
    // Map a little more than asked, then trim both ends so that the block
    // starts on a huge-page boundary.
    const std::size_t padded = length + static_cast<std::size_t>(kHugePageBytes);
    void* mapping = mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(mapping);
    const std::uintptr_t aligned = (start + kHugePageBytes - 1) & ~static_cast<std::uintptr_t>(kHugePageBytes - 1);
    const std::size_t head = aligned - start;
    const std::size_t tail = padded - head - length;
    if (head != 0) munmap(mapping, head);
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t used = (length + page - 1) / page * page;
    if (tail > used - length) munmap(reinterpret_cast<void*>(aligned + used), tail - (used - length));
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

void platform_release_memory(void* block, std::uint64_t bytes) {
    if (block != nullptr) munmap(block, static_cast<std::size_t>(bytes));
}
