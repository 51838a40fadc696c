// The platform seam on POSIX systems (Linux, the BSDs, macOS).
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform.h"

namespace {

// Transparent huge pages are 2 MiB on x86-64 and arm64; a block aligned to
// them lets the kernel back it with few large pages instead of many small
// ones, which saves most of the time spent faulting in a fresh picture.
constexpr std::uint64_t kHugePageBytes = 2u << 20;

// The signals whose default action ends the process, after which a
// half-written output must not stay behind. SIGPIPE and SIGXFSZ are not
// among them: they make a write fail instead (platform_start_program).
constexpr int kInterrupts[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2};

// The output while an interrupt should remove it: the directory that holds
// it, opened, its name there and its identity, so that removal neither
// needs the whole path (which may be longer than PATH_MAX) nor takes a file
// that has since taken the name. Set with the interrupts blocked.
int g_armed_directory = -1;
char g_armed_name[NAME_MAX + 1];
dev_t g_armed_device;
ino_t g_armed_inode;
// Should the system not say what file was opened, the path as given is
// removed: only a file that this run has just made is armed that way.
char* g_armed_path = nullptr;
volatile std::sig_atomic_t g_output_armed = 0;

// Removes the armed file if its name still names it. Async-signal-safe.
bool remove_if_still_ours() {
    if (g_armed_path != nullptr) return unlink(g_armed_path) == 0;
    struct stat status;
    if (g_armed_directory < 0 || fstatat(g_armed_directory, g_armed_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (status.st_dev != g_armed_device || status.st_ino != g_armed_inode) return false;
    return unlinkat(g_armed_directory, g_armed_name, 0) == 0;
}

extern "C" void on_interrupt(int signal_number) {
    // Only async-signal-safe calls: fstatat, unlink, unlinkat, sigaction,
    // raise.
    if (g_output_armed != 0) remove_if_still_ours();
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

// Retries a call that a signal cut short, or that found a descriptor that
// someone else made non-blocking not ready yet (waiting until it is);
// returns 0 or the call's error number.
template <typename Call>
int retry(int fd, short ready, Call call) {
    for (;;) {
        if (call() != -1) return 0;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            struct pollfd wait_for = {fd, ready, 0};
            poll(&wait_for, 1, -1);
        } else if (errno != EINTR) {
            return errno;
        }
    }
}

template <typename Call>
int retry(Call call) {
    for (;;) {
        if (call() != -1) return 0;
        if (errno != EINTR) return errno;
    }
}

// The directory part of path ("." for none) and its last name.
void split_path(const std::string& path, std::string* directory, std::string* name) {
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    const std::size_t slash = path.rfind('/', end - 1);
    if (slash == std::string::npos) {
        *directory = ".";
        *name = path.substr(0, end);
    } else {
        *directory = slash == 0 ? "/" : path.substr(0, slash);
        *name = path.substr(slash + 1, end - slash - 1);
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

int platform_write_console(const char* text, std::size_t length) {
    while (length > 0) {
        ssize_t written = 0;
        const int error = retry(STDOUT_FILENO, POLLOUT, [&] { return written = write(STDOUT_FILENO, text, length); });
        if (error != 0) return error;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
    return 0;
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
    *file = fd;
    return 0;
}

int platform_make_waiting(PlatformFile file) {
    const int fd = static_cast<int>(file);
    const int status = fcntl(fd, F_GETFL);
    if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) return errno;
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

int platform_path_kind(const char* utf8_path, PlatformFileKind* kind) {
    struct stat status;
    if (stat(utf8_path, &status) != 0) return errno;
    *kind = S_ISREG(status.st_mode) ? PlatformFileKind::kRegular : S_ISDIR(status.st_mode) ? PlatformFileKind::kDirectory : PlatformFileKind::kOther;
    return 0;
}

int platform_read(PlatformFile file, void* bytes, std::size_t count, std::size_t* got) {
    ssize_t result = 0;
    const int error = retry(static_cast<int>(file), POLLIN, [&] { return result = read(static_cast<int>(file), bytes, count); });
    *got = error == 0 ? static_cast<std::size_t>(result) : 0;
    return error;
}

int platform_write(PlatformFile file, const void* bytes, std::size_t count, std::size_t* written) {
    ssize_t result = 0;
    const int error = retry(static_cast<int>(file), POLLOUT, [&] { return result = write(static_cast<int>(file), bytes, count); });
    *written = error == 0 ? static_cast<std::size_t>(result) : 0;
    return error;
}

int platform_truncate(PlatformFile file, std::uint64_t size) {
    return retry([&] { return ftruncate(static_cast<int>(file), static_cast<off_t>(size)); });
}

int platform_lock_file(PlatformFile file) {
    return retry([&] { return flock(static_cast<int>(file), LOCK_EX | LOCK_NB); });
}

bool platform_is_standard_output(PlatformFile file) {
    struct stat output;
    struct stat console;
    if (fstat(static_cast<int>(file), &output) != 0 || fstat(STDOUT_FILENO, &console) != 0) return false;
    return S_ISREG(output.st_mode) && output.st_dev == console.st_dev && output.st_ino == console.st_ino;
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

int platform_arm_removal(const char* utf8_path, PlatformFile file) {
    g_output_armed = 0;
    if (g_armed_directory >= 0) close(g_armed_directory);
    g_armed_directory = -1;
    std::free(g_armed_path);
    g_armed_path = nullptr;
    struct stat opened;
    if (fstat(static_cast<int>(file), &opened) != 0) {
        const int error = errno;
        g_armed_path = strdup(utf8_path);
        g_output_armed = g_armed_path != nullptr ? 1 : 0;
        return error;
    }
    // Follows links one at a time, each from the directory that holds it,
    // to the name of the file itself.
    constexpr int kMostLinks = 40;
    std::string path = utf8_path;
    int base = AT_FDCWD;
    for (int links = 0; links <= kMostLinks; ++links) {
        std::string directory;
        std::string name;
        split_path(path, &directory, &name);
#ifdef O_PATH
        constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
        constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
        int directory_fd = -1;
        const int error = retry([&] { return directory_fd = openat(base, directory.c_str(), kDirectoryFlags); });
        if (base != AT_FDCWD) close(base);
        if (error != 0) return error;
        struct stat found;
        if (name.size() > NAME_MAX || fstatat(directory_fd, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) {
            const int lookup_error = name.size() > NAME_MAX ? ENAMETOOLONG : errno;
            close(directory_fd);
            return lookup_error;
        }
        if (S_ISLNK(found.st_mode)) {
            char target[PATH_MAX];
            const ssize_t length = readlinkat(directory_fd, name.c_str(), target, sizeof target);
            if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) {
                close(directory_fd);
                return length < 0 ? errno : ENAMETOOLONG;
            }
            path.assign(target, static_cast<std::size_t>(length));
            base = directory_fd;
            continue;
        }
        if (found.st_dev != opened.st_dev || found.st_ino != opened.st_ino) {
            // The name was given to another file after the open.
            close(directory_fd);
            return ESTALE;
        }
        std::memcpy(g_armed_name, name.c_str(), name.size() + 1);
        g_armed_directory = directory_fd;
        g_armed_device = opened.st_dev;
        g_armed_inode = opened.st_ino;
        g_output_armed = 1;
        return 0;
    }
    if (base != AT_FDCWD) close(base);
    return ELOOP;
}

void platform_disarm_removal() {
    g_output_armed = 0;
}

bool platform_remove_armed_file() {
    g_output_armed = 0;
    return remove_if_still_ours();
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
