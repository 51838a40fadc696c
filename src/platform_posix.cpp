// The platform seam on POSIX systems (Linux, the BSDs, macOS).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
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

void restore_interrupts(const sigset_t* previous) {
    sigprocmask(SIG_SETMASK, previous, nullptr);
}

// Opens path for writing without waiting and without emptying it; *created
// tells whether this open made the file. ENXIO means a FIFO without a
// reader.
int open_output_at_once(const char* path, bool* created) {
    constexpr int kFlags = O_WRONLY | O_NONBLOCK | O_CLOEXEC;
    *created = true;
    int fd = open(path, kFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
    *created = false;
    fd = open(path, kFlags);
    if (fd >= 0 || errno != ENOENT) return fd;
    // A symbolic link to a file that does not exist yet: O_EXCL refuses to
    // follow it, a plain O_CREAT makes the file it points to.
    *created = true;
    return open(path, kFlags | O_CREAT, 0666);
}

// A stream on fd, which was opened not to wait, that from now on reads and
// writes as usual (waiting where a pipe or a terminal makes it wait).
std::FILE* blocking_stream(int fd, const char* mode) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = fdopen(fd, mode);
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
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

std::FILE* platform_open_input(const char* utf8_path) {
    const int fd = open(utf8_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return blocking_stream(fd, "rb");
}

void platform_release_read_cache(std::FILE* file, std::uint64_t bytes) {
#ifdef POSIX_FADV_DONTNEED
    posix_fadvise(fileno(file), 0, static_cast<off_t>(bytes), POSIX_FADV_DONTNEED);
#else
    (void)file;
    (void)bytes;
#endif
}

bool platform_regular_file_size(std::FILE* file, std::uint64_t* size) {
    struct stat status;
    if (fstat(fileno(file), &status) != 0) return false;
    if (!S_ISREG(status.st_mode)) return false;
    *size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

PlatformFileKind platform_file_kind(const char* utf8_path) {
    struct stat status;
    if (stat(utf8_path, &status) != 0) return PlatformFileKind::kNone;
    if (S_ISREG(status.st_mode)) return PlatformFileKind::kRegular;
    if (S_ISDIR(status.st_mode)) return PlatformFileKind::kDirectory;
    return PlatformFileKind::kOther;
}

bool platform_same_file(const char* utf8_path_a, const char* utf8_path_b) {
    struct stat a;
    struct stat b;
    if (stat(utf8_path_a, &a) != 0 || stat(utf8_path_b, &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::FILE* platform_open_output(const char* utf8_path, bool* created) {
    // From the open until removal is armed an interrupt waits, so that it
    // never finds a file that it does not know to remove.
    sigset_t previous;
    block_interrupts(&previous);
    int fd = open_output_at_once(utf8_path, created);
    if (fd < 0 && errno == ENXIO) {
        // A FIFO that no one reads yet: wait for its reader, interruptibly.
        // A FIFO is never removed, so there is nothing to arm.
        restore_interrupts(&previous);
        *created = false;
        fd = open(utf8_path, O_WRONLY | O_CLOEXEC);
        block_interrupts(&previous);
    }
    if (fd < 0) {
        const int error = errno;
        restore_interrupts(&previous);
        errno = error;
        return nullptr;
    }
    struct stat status;
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (regular) {
        std::free(g_output_path);
        g_output_path = realpath(utf8_path, nullptr);
        g_output_armed = g_output_path != nullptr ? 1 : 0;
        // Emptied only now, so that an interrupt before this point leaves an
        // existing file as it was.
        if (ftruncate(fd, 0) != 0) {
            const int error = errno;
            close(fd);
            if (*created) platform_remove_output();
            g_output_armed = 0;
            restore_interrupts(&previous);
            errno = error;
            return nullptr;
        }
    }
    restore_interrupts(&previous);
    return blocking_stream(fd, "wb");
}

const char* platform_error_text(int error) {
    return std::strerror(error);
}

void platform_keep_output() {
    g_output_armed = 0;
}

bool platform_remove_output() {
    return g_output_path != nullptr && unlink(g_output_path) == 0;
}

void* platform_allocate_memory(std::uint64_t bytes) {
    if (bytes == 0 || bytes > static_cast<std::uint64_t>(SIZE_MAX) - kHugePageBytes) return nullptr;
    const std::size_t length = static_cast<std::size_t>(bytes);
#ifdef __EMSCRIPTEN__
    // WebAssembly memory has no huge pages, and Emscripten's munmap cannot
    // give back part of a block: trimming one would leak it whole.
    constexpr bool kAlignToHugePages = false;
#else
    constexpr bool kAlignToHugePages = true;
#endif
    if (!kAlignToHugePages || bytes < kHugePageBytes) {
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
