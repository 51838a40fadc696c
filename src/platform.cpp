/*
 * Puts file access, large memory blocks, console setup and argument handling behind one set of
 * functions, with a Windows or a POSIX body picked at compile time. On Windows every path goes
 * through widen before a wide-character call, and an empty result means the path is unusable; on
 * POSIX paths reach the system unchanged. The memory functions work as a pair: a block is released
 * with the byte count it was allocated with. The only state kept is the console's former code
 * page, saved by platform_prepare_console and put back at exit. platform_utf8_arguments replaces
 * argc and argv, so it has to run before they are read.
 */
#include "platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <io.h>

#include <string>

namespace {

// Returns an empty string both for empty input and for malformed UTF-8, which MB_ERR_INVALID_CHARS
// rejects instead of substituting characters. Callers therefore need only one check.
std::wstring widen(const char* utf8) {
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, &wide[0], length);
    // Passing -1 makes the length include the terminator: "abc" gives 4, cut here to 3 so that the
    // string holds no trailing null.
    wide.resize(static_cast<size_t>(length) - 1);
    return wide;
}

// FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory too, and the full sharing
// flags keep this brief open from clashing with other handles that permit it.
bool file_identity(const char* utf8_path, BY_HANDLE_FILE_INFORMATION* info) {
    const std::wstring wide = widen(utf8_path);
    if (wide.empty()) return false;
    // No access rights are asked for: the file is only identified, never read.
    HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const BOOL ok = GetFileInformationByHandle(handle, info);
    CloseHandle(handle);
    return ok != 0;
}

}  // namespace

std::FILE* platform_open_file(const char* utf8_path, const char* mode) {
    const std::wstring wide_path = widen(utf8_path);
    const std::wstring wide_mode = widen(mode);
    if (wide_path.empty()) {
        // No system call has run at this point, so errno is set by hand for callers that report
        // it.
        errno = ENOENT;
        return nullptr;
    }
    return _wfopen(wide_path.c_str(), wide_mode.c_str());
}

bool platform_remove_file(const char* utf8_path) {
    const std::wstring wide = widen(utf8_path);
    return !wide.empty() && _wremove(wide.c_str()) == 0;
}

// Asks about the open stream, not a path, so the answer concerns the very file that will be read.
// *size is written only on success.
bool platform_regular_file_size(std::FILE* file, std::uint64_t* size) {
    struct _stat64 status;
    if (_fstat64(_fileno(file), &status) != 0) return false;
    if ((status.st_mode & _S_IFMT) != _S_IFREG) return false;
    *size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

bool platform_path_exists(const char* utf8_path) {
    const std::wstring wide = widen(utf8_path);
    return !wide.empty() && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool platform_is_directory(const char* utf8_path) {
    const std::wstring wide = widen(utf8_path);
    if (wide.empty()) return false;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A file index is unique only within its volume, so the serial number must match as well. If
// either path cannot be opened, the answer is false.
bool platform_same_file(const char* utf8_path_a, const char* utf8_path_b) {
    BY_HANDLE_FILE_INFORMATION a;
    BY_HANDLE_FILE_INFORMATION b;
    if (!file_identity(utf8_path_a, &a) || !file_identity(utf8_path_b, &b)) return false;
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

void* platform_allocate_memory(std::uint64_t bytes) {
    if (bytes > static_cast<std::uint64_t>(SIZE_MAX)) return nullptr;
    // VirtualAlloc hands out zeroed pages that are only committed to physical
    // memory when touched.
    return VirtualAlloc(nullptr, static_cast<SIZE_T>(bytes), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void platform_release_memory(void* block, std::uint64_t) {
    // MEM_RELEASE requires a size of 0 and frees the whole reservation, which is why the byte
    // count goes unused here.
    if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

namespace {
// 0 means that there is nothing to restore.
UINT g_console_code_page = 0;

void restore_console_code_page() {
    if (g_console_code_page != 0) SetConsoleOutputCP(g_console_code_page);
}
}  // namespace

void platform_prepare_console() {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    // Output redirected to a file or a pipe stops here, leaving the code page alone.
    if (output == INVALID_HANDLE_VALUE || output == nullptr || GetFileType(output) != FILE_TYPE_CHAR) return;
    DWORD mode = 0;
    if (GetConsoleMode(output, &mode) == 0) return;  // a character device, not a console
    g_console_code_page = GetConsoleOutputCP();
    // If the console is already UTF-8, or refuses the change, the saved value is cleared and no
    // exit handler is registered.
    if (g_console_code_page == CP_UTF8 || SetConsoleOutputCP(CP_UTF8) == 0) {
        g_console_code_page = 0;
        return;
    }
    // The code page belongs to the console, not the process, so it would otherwise stay changed
    // after the program ends.
    std::atexit(restore_console_code_page);
}

// argc and argv are assigned only after every argument has been converted; an earlier return
// leaves the caller's originals in place.
void platform_utf8_arguments(int* argc, char*** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return;
    // Kept for the whole run, like the arguments the runtime passes to main.
    char** utf8 = static_cast<char**>(std::calloc(static_cast<size_t>(count) + 1, sizeof(char*)));
    if (utf8 == nullptr) {
        LocalFree(wide);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const int length = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        // The length already counts the terminator. An argument that fails to convert becomes an
        // empty string, so later arguments keep their positions.
        utf8[i] = static_cast<char*>(std::calloc(length > 0 ? static_cast<size_t>(length) : 1, 1));
        if (utf8[i] == nullptr) {
            LocalFree(wide);
            return;
        }
        if (length > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8[i], length, nullptr, nullptr);
    }
    LocalFree(wide);
    *argc = count;
    *argv = utf8;
}

#else  // POSIX

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace {

// Transparent huge pages are 2 MiB on x86-64 and arm64; a block aligned to
// them lets the kernel back it with few large pages instead of many small
// ones, which saves most of the time spent faulting in a fresh picture.
constexpr std::uint64_t kHugePageBytes = 2u << 20;

}  // namespace

std::FILE* platform_open_file(const char* utf8_path, const char* mode) {
    return std::fopen(utf8_path, mode);
}

bool platform_remove_file(const char* utf8_path) {
    return std::remove(utf8_path) == 0;
}

bool platform_regular_file_size(std::FILE* file, std::uint64_t* size) {
    struct stat status;
    if (fstat(fileno(file), &status) != 0) return false;
    if (!S_ISREG(status.st_mode)) return false;
    *size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

// stat follows links, so a link whose target is gone counts as not existing.
bool platform_path_exists(const char* utf8_path) {
    struct stat status;
    return stat(utf8_path, &status) == 0;
}

bool platform_is_directory(const char* utf8_path) {
    struct stat status;
    return stat(utf8_path, &status) == 0 && S_ISDIR(status.st_mode);
}

bool platform_same_file(const char* utf8_path_a, const char* utf8_path_b) {
    struct stat a;
    struct stat b;
    if (stat(utf8_path_a, &a) != 0 || stat(utf8_path_b, &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void* platform_allocate_memory(std::uint64_t bytes) {
    // The upper limit leaves room for the padding added below, so padded cannot wrap around.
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
    // Rounds up to the next 2 MiB multiple. With start 0x201000 and a length of 0x300000, aligned
    // is 0x400000, head is 0x1ff000 and tail is 0x1000.
    const std::uintptr_t aligned = (start + kHugePageBytes - 1) & ~static_cast<std::uintptr_t>(kHugePageBytes - 1);
    const std::size_t head = aligned - start;
    const std::size_t tail = padded - head - length;
    if (head != 0) munmap(mapping, head);
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // munmap needs a page-aligned address, so the tail is cut after the last page that the block
    // touches. A length of 0x300001 with 4 KiB pages gives used 0x301000.
    const std::size_t used = (length + page - 1) / page * page;
    if (tail > used - length) munmap(reinterpret_cast<void*>(aligned + used), tail - (used - length));
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

// munmap works on whole pages, so the requested size also covers the partly used last page that
// the allocation kept.
void platform_release_memory(void* block, std::uint64_t bytes) {
    if (block != nullptr) munmap(block, static_cast<std::size_t>(bytes));
}

void platform_prepare_console() {}

void platform_utf8_arguments(int*, char***) {}

#endif
