// The platform seam on Windows.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform.h"

namespace {

std::wstring widen(const char* utf8) {
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, &wide[0], length);
    wide.resize(static_cast<size_t>(length) - 1);
    return wide;
}

// The C library's error number for a failed Windows file call.
int errno_for(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return EPIPE;
        default:
            return EINVAL;
    }
}

// The full path of the file behind an open handle, links resolved; the
// given path made absolute where the system cannot tell.
std::wstring opened_file_path(HANDLE handle, const std::wstring& path) {
    std::wstring full(32768, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, &full[0], static_cast<DWORD>(full.size()), FILE_NAME_NORMALIZED);
    if (length == 0 || length >= full.size()) {
        length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
        if (length == 0 || length >= full.size()) return std::wstring();
    }
    full.resize(length);
    return full;
}

// A path as the system is to be given it. Names of MAX_PATH characters and
// more reach the file system only through the \\?\ prefix, which takes an
// absolute path with backslashes: so they are made absolute first. That
// works on every Windows without the long-path registry setting.
std::wstring system_path(const char* utf8_path) {
    std::wstring wide = widen(utf8_path);
    if (wide.size() < MAX_PATH - 12 || wide.compare(0, 4, L"\\\\?\\") == 0 || wide.compare(0, 4, L"\\\\.\\") == 0) return wide;
    const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0) return wide;
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), length, &full[0], nullptr);
    if (written == 0 || written >= length) return wide;
    full.resize(written);
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
    return L"\\\\?\\" + full;
}

// The longest name of one file or directory on Windows' file systems.
constexpr std::size_t kMaxNameLength = 255;

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// Linux's error number for a path that Windows could not open, where the
// cause can be known: a name too long, a parent that is a file.
int path_errno(const std::wstring& path, DWORD error) {
    std::size_t name_start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || is_separator(path[i])) {
            if (i - name_start > kMaxNameLength) return ENAMETOOLONG;
            name_start = i + 1;
        }
    }
    if (error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY) {
        for (std::size_t i = 1; i < path.size(); ++i) {
            if (!is_separator(path[i]) || path[i - 1] == L':' || is_separator(path[i - 1])) continue;
            const DWORD attributes = GetFileAttributesW(path.substr(0, i).c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
        }
    }
    return errno_for(error);
}

bool file_identity(const char* utf8_path, BY_HANDLE_FILE_INFORMATION* info) {
    const std::wstring wide = system_path(utf8_path);
    if (wide.empty()) return false;
    // No access rights are asked for: the file is only identified, never read.
    HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const BOOL ok = GetFileInformationByHandle(handle, info);
    CloseHandle(handle);
    return ok != 0;
}

// The output's full path while an interrupt should remove it. The console
// handler runs on a thread of its own: it takes g_interrupt_section, which
// the program holds while it opens and arms the output, so that it never
// finds a file that it does not yet know to remove.
std::wstring g_output_path;
volatile LONG g_output_armed = 0;
CRITICAL_SECTION g_interrupt_section;

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            // The output was opened with FILE_SHARE_DELETE: it goes when the
            // process ends and its handle closes.
            EnterCriticalSection(&g_interrupt_section);
            if (InterlockedCompareExchange(&g_output_armed, 0, 0) != 0) DeleteFileW(g_output_path.c_str());
            LeaveCriticalSection(&g_interrupt_section);
            break;
        default:
            break;
    }
    // Not handled: the system's own handler ends the process with the usual
    // status (STATUS_CONTROL_C_EXIT).
    return FALSE;
}

HANDLE handle_of(PlatformFile file) {
    return reinterpret_cast<HANDLE>(file);
}

}  // namespace

void platform_start_program(int* argc, char*** argv) {
    InitializeCriticalSection(&g_interrupt_section);
    SetConsoleCtrlHandler(on_console_event, TRUE);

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

bool platform_is_help_switch(const char* argument) {
    return argument[0] == '/' && argument[1] == '?' && argument[2] == '\0';
}

int platform_write_console(const char* text, std::size_t length) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (output != INVALID_HANDLE_VALUE && output != nullptr && GetFileType(output) == FILE_TYPE_CHAR &&
        GetConsoleMode(output, &mode) != 0 && length <= 0x7FFFFFFF) {
        // A console shows UTF-16 whatever its code page; a file or a pipe
        // gets the UTF-8 bytes as they are.
        const int utf8_length = static_cast<int>(length);
        const int wide_length = MultiByteToWideChar(CP_UTF8, 0, text, utf8_length, nullptr, 0);
        if (wide_length > 0) {
            std::wstring wide(static_cast<size_t>(wide_length), L'\0');
            MultiByteToWideChar(CP_UTF8, 0, text, utf8_length, &wide[0], wide_length);
            std::wstring with_crlf;
            for (wchar_t c : wide) {
                if (c == L'\n') with_crlf += L'\r';
                with_crlf += c;
            }
            DWORD written = 0;
            if (WriteConsoleW(output, with_crlf.data(), static_cast<DWORD>(with_crlf.size()), &written, nullptr) != 0) return 0;
        }
    }
    // Through the C library's text mode, which ends each line in CR LF.
    errno = 0;
    if (std::fwrite(text, 1, length, stdout) != length || std::fflush(stdout) != 0) return errno != 0 ? errno : EIO;
    return 0;
}

int platform_open_file(const char* utf8_path, PlatformOpen how, PlatformFile* file) {
    const std::wstring wide = system_path(utf8_path);
    if (wide.empty()) return ENOENT;
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (how == PlatformOpen::kRead) {
        // Opening never waits on Windows: a named pipe without a free
        // instance fails at once, and a device is refused by its kind
        // afterwards. A directory opens too (FILE_FLAG_BACKUP_SEMANTICS), as
        // on POSIX, so that it is refused for what it is.
        handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return path_errno(wide, GetLastError());
    } else {
        // An existing file is opened as it is and emptied by the caller,
        // which works whatever its attributes (the C library's "w" refuses a
        // hidden or system file).
        const DWORD disposition = how == PlatformOpen::kCreateNew || how == PlatformOpen::kCreateThroughLink ? CREATE_NEW : OPEN_EXISTING;
        handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, disposition,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS) return EEXIST;
            const DWORD attributes = GetFileAttributesW(wide.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
            return path_errno(wide, error);
        }
    }
    *file = reinterpret_cast<PlatformFile>(handle);
    return 0;
}

int platform_make_waiting(PlatformFile) {
    // Windows' handles wait already: opening is what never waits.
    return 0;
}

int platform_file_kind(PlatformFile file, PlatformFileKind* kind, std::uint64_t* size) {
    HANDLE handle = handle_of(file);
    *size = 0;
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        *kind = PlatformFileKind::kOther;
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info) == 0) return errno_for(GetLastError());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        *kind = PlatformFileKind::kDirectory;
        return 0;
    }
    *kind = PlatformFileKind::kRegular;
    *size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return 0;
}

int platform_path_kind(const char* utf8_path, PlatformFileKind* kind) {
    const std::wstring wide = system_path(utf8_path);
    const DWORD attributes = wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return ENOENT;
    // Devices such as NUL and CON have attributes too, but no file behind.
    *kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PlatformFileKind::kDirectory
            : (attributes & FILE_ATTRIBUTE_DEVICE) != 0  ? PlatformFileKind::kOther
                                                          : PlatformFileKind::kRegular;
    return 0;
}

// ReadFile and WriteFile take at most 4 GiB less one byte at a time.
constexpr std::size_t kMaxTransfer = 0x40000000;

int platform_read(PlatformFile file, void* bytes, std::size_t count, std::size_t* got) {
    DWORD read = 0;
    *got = 0;
    if (ReadFile(handle_of(file), bytes, static_cast<DWORD>(count < kMaxTransfer ? count : kMaxTransfer), &read, nullptr) == 0) {
        const DWORD error = GetLastError();
        // The writer of a pipe went away: the end of its data.
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
        return errno_for(error);
    }
    *got = read;
    return 0;
}

int platform_write(PlatformFile file, const void* bytes, std::size_t count, std::size_t* written) {
    DWORD done = 0;
    const BOOL ok = WriteFile(handle_of(file), bytes, static_cast<DWORD>(count < kMaxTransfer ? count : kMaxTransfer), &done, nullptr);
    *written = done;
    return ok != 0 ? 0 : errno_for(GetLastError());
}

int platform_truncate(PlatformFile file) {
    HANDLE handle = handle_of(file);
    LARGE_INTEGER start = {};
    if (SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) == 0 || SetEndOfFile(handle) == 0) return errno_for(GetLastError());
    return 0;
}

int platform_close(PlatformFile file) {
    return CloseHandle(handle_of(file)) != 0 ? 0 : errno_for(GetLastError());
}

int platform_lock_file(PlatformFile file) {
    // Windows' locks are mandatory: a lock on the file's bytes would stop a
    // shell's redirection into it. One byte far past any data that a file
    // can hold is locked instead, and only other runs ask for it.
    OVERLAPPED last_byte = {};
    last_byte.Offset = MAXDWORD - 1;
    last_byte.OffsetHigh = MAXDWORD;
    if (LockFileEx(handle_of(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &last_byte) != 0) return 0;
    const DWORD error = GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? EWOULDBLOCK : errno_for(error);
}

bool platform_is_standard_output(PlatformFile file) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == INVALID_HANDLE_VALUE || output == nullptr || GetFileType(output) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION a;
    BY_HANDLE_FILE_INFORMATION b;
    if (GetFileInformationByHandle(output, &a) == 0 || GetFileInformationByHandle(handle_of(file), &b) == 0) return false;
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

void platform_release_read_cache(PlatformFile, std::uint64_t) {
    // Windows' cache manager drops pages read in sequence on its own.
}

bool platform_same_file(const char* utf8_path_a, const char* utf8_path_b) {
    BY_HANDLE_FILE_INFORMATION a;
    BY_HANDLE_FILE_INFORMATION b;
    if (!file_identity(utf8_path_a, &a) || !file_identity(utf8_path_b, &b)) return false;
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

void platform_hold_interrupts() {
    EnterCriticalSection(&g_interrupt_section);
}

void platform_release_interrupts() {
    LeaveCriticalSection(&g_interrupt_section);
}

int platform_arm_removal(const char* utf8_path, PlatformFile file) {
    InterlockedExchange(&g_output_armed, 0);
    g_output_path = opened_file_path(handle_of(file), system_path(utf8_path));
    if (g_output_path.empty()) return ENOENT;
    InterlockedExchange(&g_output_armed, 1);
    return 0;
}

void platform_disarm_removal() {
    InterlockedExchange(&g_output_armed, 0);
}

bool platform_remove_armed_file() {
    InterlockedExchange(&g_output_armed, 0);
    return !g_output_path.empty() && DeleteFileW(g_output_path.c_str()) != 0;
}

void* platform_allocate_memory(std::uint64_t bytes) {
    if (bytes > static_cast<std::uint64_t>(SIZE_MAX)) return nullptr;
    // VirtualAlloc hands out zeroed pages that are only committed to physical
    // memory when touched.
    return VirtualAlloc(nullptr, static_cast<SIZE_T>(bytes), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void platform_release_memory(void* block, std::uint64_t) {
    if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}
