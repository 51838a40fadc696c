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

#include "platform/platform.h"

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
volatile std::sig_atomic_t g_output_armed = 0;

// The private name that a file is moved to while it is checked and removed,
// in the directory that holds it: one a process, so that no other program
// uses it.
constexpr std::size_t kAsideBytes = 48;
char g_aside_name[kAsideBytes];

// Renames from to to in directory unless to exists; 0 or the error
// number. Where the system or the file system has no such rename, a hard
// link and the removal of the old name do the same. Async-signal-safe.
int rename_unless_taken(int directory, const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
    if (renameat2(directory, from, directory, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
    if (linkat(directory, from, directory, to, 0) != 0) return errno;
    return unlinkat(directory, from, 0) == 0 ? 0 : errno;
}

// A file system that can make no hard link (FAT on a system without
// renameat2): neither way of moving a name aside works there.
bool cannot_link(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == EMLINK;
}

// Removes name in directory if it is the file of device and inode. The name
// is moved aside first, so that the file checked is the file removed: one
// that takes the name meanwhile is never touched, and one that had it
// already is given it back. Where names cannot be moved so, the name is
// checked and then removed. Async-signal-safe.
bool remove_if_ours(int directory, const char* name, dev_t device, ino_t inode) {
    if (directory < 0) return false;
    struct stat status;
    const int error = rename_unless_taken(directory, name, g_aside_name);
    if (error != 0) {
        if (!cannot_link(error) || fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
        return status.st_dev == device && status.st_ino == inode && unlinkat(directory, name, 0) == 0;
    }
    if (fstatat(directory, g_aside_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && status.st_dev == device && status.st_ino == inode) {
        return unlinkat(directory, g_aside_name, 0) == 0;
    }
    rename_unless_taken(directory, g_aside_name, name);
    return false;
}

// Removes the armed file if its name still names it. Async-signal-safe.
bool remove_if_still_ours() {
    return remove_if_ours(g_armed_directory, g_armed_name, g_armed_device, g_armed_inode);
}

extern "C" void on_interrupt(int signal_number) {
    // Only async-signal-safe calls: renameat2, linkat, fstatat, unlinkat,
    // sigaction, raise.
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
    std::snprintf(g_aside_name, sizeof g_aside_name, ".tgahex-%ld-removing", static_cast<long>(getpid()));
    // The C library sets its heap up at the first allocation, with room to
    // spare: done now, so that the short strings of a failure's words still
    // find room once a large block has taken what the address space allows.
    std::free(std::malloc(std::size_t{64} << 10));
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

std::uint64_t platform_console_file_bytes(const char*, std::size_t length) {
    return length;
}

namespace {

int find_final_name(const char* utf8_path, bool may_be_missing, int* directory, std::string* name);

// A new file's permissions until platform_finish_making (the only mode
// that an open here gives): none, so that no other run opens it before this
// one has locked it.
constexpr mode_t kBeingMade = 0;
// Those of a new file once it is locked, less the umask.
constexpr mode_t kMade = 0666;

// Makes the file that a link names where it points, exclusively: O_EXCL
// refuses to follow a link, so the link's last target is created in its own
// directory.
int create_through_link(const char* utf8_path, int flags, int* fd) {
    int directory = -1;
    std::string name;
    int error = find_final_name(utf8_path, true, &directory, &name);
    if (error == 0) error = retry([&] { return *fd = openat(directory, name.c_str(), flags | O_NOFOLLOW, kBeingMade); });
    if (directory >= 0) close(directory);
    return error;
}

}  // namespace

int platform_open_file(const char* utf8_path, PlatformOpen how, PlatformFile* file) {
    constexpr int kAtOnce = O_NONBLOCK | O_CLOEXEC;
    constexpr int kCreating = O_WRONLY | O_CREAT | O_EXCL | kAtOnce;
    int flags = 0;
    switch (how) {
        case PlatformOpen::kRead: flags = O_RDONLY | kAtOnce; break;
        case PlatformOpen::kCreateNew:
        case PlatformOpen::kCreateThroughLink: flags = kCreating; break;
        case PlatformOpen::kExistingAtOnce: flags = O_WRONLY | kAtOnce; break;
        case PlatformOpen::kExistingReadWrite: flags = O_RDWR | kAtOnce; break;
        case PlatformOpen::kExistingWaiting: flags = O_WRONLY | O_CLOEXEC; break;
    }
    int fd = -1;
    const int error = how == PlatformOpen::kCreateThroughLink ? create_through_link(utf8_path, flags, &fd)
                                                              : retry([&] { return fd = open(utf8_path, flags, kBeingMade); });
    if (error != 0) return error;
    *file = fd;
    return 0;
}

int platform_finish_making(PlatformFile file) {
    const mode_t mask = umask(0);
    umask(mask);
    return retry([&] { return fchmod(static_cast<int>(file), kMade & ~mask); });
}

bool platform_is_being_made(const char* utf8_path, PlatformFile file) {
    struct stat status;
    const int result = file == kNoPlatformFile ? stat(utf8_path, &status) : fstat(static_cast<int>(file), &status);
    return result == 0 && S_ISREG(status.st_mode) && (status.st_mode & 07777) == kBeingMade && status.st_size == 0;
}

int platform_make_waiting(PlatformFile file) {
    const int fd = static_cast<int>(file);
    const int status = fcntl(fd, F_GETFL);
    if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) return errno;
    return 0;
}

namespace {

PlatformFileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return PlatformFileKind::kRegular;
    if (S_ISDIR(mode)) return PlatformFileKind::kDirectory;
    return S_ISFIFO(mode) ? PlatformFileKind::kFifo : PlatformFileKind::kOther;
}

PlatformFileIdentity identity_of(const struct stat& status) {
    return PlatformFileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

int platform_file_kind(PlatformFile file, PlatformFileKind* kind, std::uint64_t* size, PlatformFileIdentity* identity) {
    struct stat status;
    if (fstat(static_cast<int>(file), &status) != 0) return errno;
    *kind = kind_of(status.st_mode);
    *size = *kind == PlatformFileKind::kRegular ? static_cast<std::uint64_t>(status.st_size) : 0;
    if (identity != nullptr) *identity = identity_of(status);
    return 0;
}

int platform_path_kind(const char* utf8_path, PlatformFileKind* kind) {
    struct stat status;
    if (stat(utf8_path, &status) != 0) return errno;
    *kind = kind_of(status.st_mode);
    return 0;
}

int platform_path_identity(const char* utf8_path, PlatformFileIdentity* identity) {
    struct stat status;
    if (stat(utf8_path, &status) != 0) return errno;
    if (!S_ISREG(status.st_mode)) return EINVAL;
    *identity = identity_of(status);
    return 0;
}

int platform_read(PlatformFile file, void* bytes, std::size_t count, std::size_t* got) {
    ssize_t result = 0;
    const int error = retry(static_cast<int>(file), POLLIN, [&] { return result = read(static_cast<int>(file), bytes, count); });
    *got = error == 0 ? static_cast<std::size_t>(result) : 0;
    return error;
}

int platform_read_at(PlatformFile file, std::uint64_t offset, void* bytes, std::size_t count, std::size_t* got) {
    ssize_t result = 0;
    const int error = retry([&] { return result = pread(static_cast<int>(file), bytes, count, static_cast<off_t>(offset)); });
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
    // flock locks the inode, a FIFO's as a regular file's, on Linux and the
    // BSDs alike; where a system refuses to lock a FIFO, it says so.
    const int error = retry([&] { return flock(static_cast<int>(file), LOCK_EX | LOCK_NB); });
    if (error == EOPNOTSUPP || error == EINVAL) {
        struct stat status;
        if (fstat(static_cast<int>(file), &status) == 0 && S_ISFIFO(status.st_mode)) return ENOTSUP;
    }
    return error;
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

void platform_hold_interrupts() {
    block_interrupts(&g_interrupts_before_hold);
}

void platform_release_interrupts() {
    sigprocmask(SIG_SETMASK, &g_interrupts_before_hold, nullptr);
}

namespace {

// Follows path's links one at a time, each from the directory that holds
// it, to the name of the file itself: *directory (to be closed) holds
// *name, which names nothing only when may_be_missing. Links are told by
// readlinkat alone, so that this works even where the file's status cannot
// be had. Returns 0 or the error number.
int find_final_name(const char* utf8_path, bool may_be_missing, int* directory, std::string* name) {
    constexpr int kMostLinks = 40;
    std::string path = utf8_path;
    int base = AT_FDCWD;
    for (int links = 0; links <= kMostLinks; ++links) {
        std::string directory_part;
        split_path(path, &directory_part, name);
#ifdef O_PATH
        constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
        constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
        int directory_fd = -1;
        const int error = retry([&] { return directory_fd = openat(base, directory_part.c_str(), kDirectoryFlags); });
        if (base != AT_FDCWD) close(base);
        if (error != 0) return error;
        if (name->size() > NAME_MAX) {
            close(directory_fd);
            return ENAMETOOLONG;
        }
        char target[PATH_MAX];
        const ssize_t length = readlinkat(directory_fd, name->c_str(), target, sizeof target);
        if (length < 0 && (errno == EINVAL || (errno == ENOENT && may_be_missing))) {
            *directory = directory_fd;
            return 0;
        }
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) {
            const int link_error = length < 0 ? errno : ENAMETOOLONG;
            close(directory_fd);
            return link_error;
        }
        path.assign(target, static_cast<std::size_t>(length));
        base = directory_fd;
    }
    if (base != AT_FDCWD) close(base);
    return ELOOP;
}

// 0 when name in directory is the file of identity opened; ESTALE when it
// is another file, ENOENT when there is none.
int names_file(int directory, const std::string& name, const PlatformFileIdentity& opened) {
    struct stat found;
    if (fstatat(directory, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    return identity_of(found) == opened ? 0 : ESTALE;
}

}  // namespace

int platform_arm_removal(const char* utf8_path, PlatformFile, const PlatformFileIdentity& opened) {
    int directory = -1;
    std::string name;
    int error = find_final_name(utf8_path, false, &directory, &name);
    if (error == 0) error = names_file(directory, name, opened);
    if (error != 0) {
        if (directory >= 0) close(directory);
        return error;
    }
    g_output_armed = 0;
    if (g_armed_directory >= 0) close(g_armed_directory);
    std::memcpy(g_armed_name, name.c_str(), name.size() + 1);
    g_armed_directory = directory;
    g_armed_device = static_cast<dev_t>(opened.volume);
    g_armed_inode = static_cast<ino_t>(opened.index);
    g_output_armed = 1;
    return 0;
}

bool platform_remove_file(const char* utf8_path, const PlatformFileIdentity& opened) {
    int directory = -1;
    std::string name;
    if (find_final_name(utf8_path, false, &directory, &name) != 0) return false;
    const bool removed = remove_if_ours(directory, name.c_str(), static_cast<dev_t>(opened.volume), static_cast<ino_t>(opened.index));
    close(directory);
    return removed;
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

const char* platform_error_words(int) {
    // Every error number here is the system's own.
    return nullptr;
}
