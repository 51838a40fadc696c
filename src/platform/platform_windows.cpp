// The platform seam on Windows.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// windows.h first: the headers after it need its types.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/windows_paths.h"

namespace {

// An error number of this file's own, past every system's: a character that
// Windows allows in no file name, added to it; platform_error_words has
// its words.
constexpr int kErrorNameCharacter = 0x10000;
// Another of this file's own: a link as the output to a file that does not
// exist, which is not made through the link on Windows.
constexpr int kErrorDanglingLink = 0x20000;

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
        case ERROR_BAD_NETPATH: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT: return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
        case ERROR_PIPE_NOT_CONNECTED: return EPIPE;
        default: return EINVAL;
    }
}

std::wstring full_path_of(const std::wstring& path) {
    const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) return std::wstring();
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), length, &full[0], nullptr);
    if (written == 0 || written >= length) return std::wstring();
    full.resize(written);
    return full;
}

static_assert(kWindowsMaxPath == MAX_PATH, "the long-path rule measures against MAX_PATH");

// A path from the command line as the system is to be given it.
std::wstring system_path(const char* utf8_path) {
    return path_for_system_calls(widen(utf8_path), full_path_of);
}

// Refused before the system is asked, with a reason that names the
// character instead of the system's "not found".
int forbidden_character_errno(const std::wstring& path) {
    const wchar_t character = forbidden_name_character(path);
    return character != 0 ? kErrorNameCharacter + static_cast<int>(character) : 0;
}

// Linux's error number for a path that Windows could not open, where the
// cause can be known: a name too long, a parent that is a file.
int path_errno(const std::wstring& path, DWORD error) {
    if (has_overlong_name(path)) return ENAMETOOLONG;
    if (error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY) {
        for (std::size_t length : folder_prefix_lengths(path)) {
            const DWORD attributes = GetFileAttributesW(path.substr(0, length).c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
        }
    }
    return errno_for(error);
}

// Linux's error number for a name that ends in a separator, which only a
// directory may have: a file to be written there "is a directory", as Linux
// says for x.hex/, and an existing file to be read "not a directory". 0 for
// any other path.
int trailing_separator_errno(const std::wstring& path, bool writing) {
    const std::size_t end = length_before_trailing_separators(path);
    if (end == 0) return 0;
    const DWORD attributes = GetFileAttributesW(path.substr(0, end).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return 0;
        return writing ? EISDIR : ENOTDIR;
    }
    const std::size_t parent_end = last_name_start(path, end);
    const DWORD parent = parent_end == 0 ? FILE_ATTRIBUTE_DIRECTORY : GetFileAttributesW(path.substr(0, parent_end).c_str());
    const bool parent_is_directory = parent != INVALID_FILE_ATTRIBUTES && (parent & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return writing && parent_is_directory ? EISDIR : 0;
}

// The identity of the regular file at path; false for anything else. A
// pipe or a device is never opened here: opening takes up a pipe's
// instance, and a device may act on being opened.
bool regular_file_identity(const char* utf8_path, BY_HANDLE_FILE_INFORMATION* info) {
    const std::wstring wide = system_path(utf8_path);
    if (wide.empty() || is_device_path(wide)) return false;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) return false;
    // No access rights are asked for: the file is only identified, never read.
    HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const BOOL ok = GetFileInformationByHandle(handle, info) != 0 && GetFileType(handle) == FILE_TYPE_DISK;
    CloseHandle(handle);
    return ok != 0;
}

// The file that an interrupt removes: a handle of the platform's own to the
// file that the run opened, with the right to delete it. Removal marks that
// very file for deletion, so a file that has taken its name since is never
// touched. The console handler runs on a thread of its own: it takes
// g_interrupt_section, which the program holds while it opens and arms the
// output, so that it never finds a file that it does not yet know to remove.
HANDLE g_removal_handle = nullptr;
volatile LONG g_output_armed = 0;
CRITICAL_SECTION g_interrupt_section;

bool mark_for_deletion(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            // The file goes when the process ends and its last handle closes.
            EnterCriticalSection(&g_interrupt_section);
            if (InterlockedCompareExchange(&g_output_armed, 0, 0) != 0) mark_for_deletion(g_removal_handle);
            LeaveCriticalSection(&g_interrupt_section);
            // Ended here with the status that Windows' own handler gives
            // (wine's ends with 0, which would pass for a finished run).
            if (event != CTRL_CLOSE_EVENT) ExitProcess(STATUS_CONTROL_C_EXIT);
            break;
        default: break;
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

namespace {

// Opens a file to be written, sharing it with every other writer (a shell's
// redirection of standard output to it holds it open for writing; a second
// run is kept out by platform_lock_file) and, where it can, with the right
// to delete it by this handle. A file that another program holds without
// sharing its deletion opens without that right, and is then not removed.
HANDLE open_for_writing(const std::wstring& path, DWORD disposition, DWORD access) {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const DWORD deletable = is_device_path(path) ? 0 : DELETE;
    HANDLE handle = CreateFileW(path.c_str(), access | deletable, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = GetLastError();
    if (handle == INVALID_HANDLE_VALUE && deletable != 0 && (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED)) {
        handle = CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) SetLastError(error);
    }
    return handle;
}

PlatformFileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
    return PlatformFileIdentity{info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// A handle to the file object of standard output when that is the file at
// path, else INVALID_HANDLE_VALUE. A shell may hold the file that it
// redirected standard output to without sharing writing (wine's cmd does):
// nobody can open it for writing then, but this program may write through
// the handle that it was given.
HANDLE standard_output_as(const char* utf8_path) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    BY_HANDLE_FILE_INFORMATION wanted;
    BY_HANDLE_FILE_INFORMATION given;
    if (output == INVALID_HANDLE_VALUE || output == nullptr || GetFileType(output) != FILE_TYPE_DISK || !regular_file_identity(utf8_path, &wanted) ||
        GetFileInformationByHandle(output, &given) == 0 || !(identity_of(wanted) == identity_of(given))) {
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (DuplicateHandle(GetCurrentProcess(), output, GetCurrentProcess(), &handle, 0, FALSE, DUPLICATE_SAME_ACCESS) == 0) {
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

}  // namespace

int platform_open_file(const char* utf8_path, PlatformOpen how, PlatformFile* file) {
    const std::wstring wide = system_path(utf8_path);
    if (wide.empty()) return ENOENT;
    const bool reading = how == PlatformOpen::kRead;
    int refused = forbidden_character_errno(wide);
    if (refused == 0) refused = trailing_separator_errno(wide, !reading);
    if (refused != 0) return refused;
    const bool creating = how == PlatformOpen::kCreateNew || how == PlatformOpen::kCreateThroughLink;
    // A device or a pipe is there already or not at all: never created.
    if (creating && is_device_path(wide)) return how == PlatformOpen::kCreateNew ? EEXIST : ENOENT;
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (reading) {
        // Opening never waits on Windows: a named pipe without a free
        // instance fails at once, and a device is refused by its kind
        // afterwards. A directory opens too (FILE_FLAG_BACKUP_SEMANTICS), as
        // on POSIX, so that it is refused for what it is.
        handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return path_errno(wide, GetLastError());
    } else {
        // An existing file is opened as it is and emptied by the caller,
        // which works whatever its attributes (the C library's "w" refuses a
        // hidden or system file).
        const DWORD access = how == PlatformOpen::kExistingReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
        handle = open_for_writing(wide, creating ? CREATE_NEW : OPEN_EXISTING, access);
        // CREATE_NEW finds the link itself there. OPEN_ALWAYS would make the
        // file that it names, but says "already there" for it (under wine
        // at least), and a file that the run cannot know as its own would
        // not be removed again: the link is refused instead, saying why.
        if (handle == INVALID_HANDLE_VALUE && how == PlatformOpen::kCreateThroughLink && GetLastError() == ERROR_FILE_EXISTS) {
            return kErrorDanglingLink;
        }
        // A pipe whose every instance is taken is like a FIFO without a
        // reader: refused at once, or waited for.
        while (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY) {
            if (how != PlatformOpen::kExistingWaiting) return ENXIO;
            WaitNamedPipeW(wide.c_str(), NMPWAIT_WAIT_FOREVER);
            handle = open_for_writing(wide, OPEN_EXISTING, access);
        }
        // Standard output's handle may not read: the caller checks by
        // another handle then.
        if (handle == INVALID_HANDLE_VALUE && !creating && GetLastError() == ERROR_SHARING_VIOLATION) {
            handle = standard_output_as(utf8_path);
            if (handle == INVALID_HANDLE_VALUE) SetLastError(ERROR_SHARING_VIOLATION);
        }
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS) return EEXIST;
            if (is_device_path(wide)) return errno_for(error);
            const DWORD attributes = GetFileAttributesW(wide.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
            return path_errno(wide, error);
        }
    }
    *file = reinterpret_cast<PlatformFile>(handle);
    return 0;
}

int platform_finish_making(PlatformFile) {
    // Nothing marks a new file: it is locked as soon as it is made.
    return 0;
}

bool platform_is_being_made(const char*, PlatformFile) {
    return false;
}

int platform_make_waiting(PlatformFile) {
    // Windows' handles wait already: opening is what never waits.
    return 0;
}

int platform_file_kind(PlatformFile file, PlatformFileKind* kind, std::uint64_t* size, PlatformFileIdentity* identity) {
    HANDLE handle = handle_of(file);
    *size = 0;
    const DWORD type = GetFileType(handle);
    if (type != FILE_TYPE_DISK) {
        *kind = type == FILE_TYPE_PIPE ? PlatformFileKind::kFifo : PlatformFileKind::kOther;
        if (identity != nullptr) *identity = PlatformFileIdentity{0, 0};
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info) == 0) return errno_for(GetLastError());
    if (identity != nullptr) *identity = identity_of(info);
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
    // Even asking for its attributes would take up a pipe's instance.
    if (is_device_path(wide)) {
        *kind = PlatformFileKind::kOther;
        return 0;
    }
    const DWORD attributes = wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return ENOENT;
    // Devices such as NUL and CON have attributes too, but no file behind.
    *kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PlatformFileKind::kDirectory
            : (attributes & FILE_ATTRIBUTE_DEVICE) != 0  ? PlatformFileKind::kOther
                                                         : PlatformFileKind::kRegular;
    return 0;
}

int platform_path_identity(const char* utf8_path, PlatformFileIdentity* identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!regular_file_identity(utf8_path, &info)) return ENOENT;
    *identity = identity_of(info);
    return 0;
}

// ReadFile and WriteFile take at most 4 GiB less one byte at a time.
constexpr std::size_t kMaxTransfer = 0x40000000;

int platform_read_at(PlatformFile file, std::uint64_t offset, void* bytes, std::size_t count, std::size_t* got) {
    // The file's position moves too; the caller empties the file next,
    // which puts it back at 0.
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    *got = 0;
    if (ReadFile(handle_of(file), bytes, static_cast<DWORD>(count < kMaxTransfer ? count : kMaxTransfer), &read, &at) == 0) {
        const DWORD error = GetLastError();
        return error == ERROR_HANDLE_EOF ? 0 : errno_for(error);
    }
    *got = read;
    return 0;
}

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

int platform_truncate(PlatformFile file, std::uint64_t size) {
    HANDLE handle = handle_of(file);
    LARGE_INTEGER end = {};
    LARGE_INTEGER held = {};
    end.QuadPart = static_cast<LONGLONG>(size);
    if (SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) == 0 || GetFileSizeEx(handle, &held) == 0) return errno_for(GetLastError());
    // A file already that short is left as it is: wine's SetEndOfFile
    // writes a byte to check for room, and fails on a full disk.
    if (static_cast<std::uint64_t>(held.QuadPart) != size && SetEndOfFile(handle) == 0) return errno_for(GetLastError());
    return 0;
}

namespace {

// Windows' locks are mandatory: a lock on the file's bytes would stop a
// shell's redirection into it. One byte far past any data that a file can
// hold is locked instead, and only other runs ask for it.
OVERLAPPED lock_byte() {
    OVERLAPPED last_byte = {};
    last_byte.Offset = MAXDWORD - 1;
    last_byte.OffsetHigh = MAXDWORD;
    return last_byte;
}

}  // namespace

int platform_close(PlatformFile file) {
    // The lock goes with this handle, even while the platform's own handle
    // for removal keeps the file open.
    OVERLAPPED last_byte = lock_byte();
    UnlockFileEx(handle_of(file), 0, 1, 0, &last_byte);
    return CloseHandle(handle_of(file)) != 0 ? 0 : errno_for(GetLastError());
}

int platform_lock_file(PlatformFile file) {
    // A named pipe's instance has one client: a second run cannot have it.
    if (GetFileType(handle_of(file)) == FILE_TYPE_PIPE) return 0;
    OVERLAPPED last_byte = lock_byte();
    if (LockFileEx(handle_of(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &last_byte) != 0) return 0;
    const DWORD error = GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? EWOULDBLOCK : errno_for(error);
}

bool platform_is_standard_output(PlatformFile file) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == INVALID_HANDLE_VALUE || output == nullptr || GetFileType(output) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION a;
    BY_HANDLE_FILE_INFORMATION b;
    return GetFileInformationByHandle(output, &a) != 0 && GetFileInformationByHandle(handle_of(file), &b) != 0 && identity_of(a) == identity_of(b);
}

void platform_release_read_cache(PlatformFile, std::uint64_t) {
    // Windows' cache manager drops pages read in sequence on its own.
}

void platform_hold_interrupts() {
    EnterCriticalSection(&g_interrupt_section);
}

void platform_release_interrupts() {
    LeaveCriticalSection(&g_interrupt_section);
}

namespace {

// A handle with the right to delete the file that file is open on, or null.
// Either the same file object, or, where that was opened without the right
// (a file that a shell holds without sharing its deletion), a new one that
// path names now, kept only when it is that very file.
HANDLE deletion_handle(const char* utf8_path, HANDLE file) {
    HANDLE removal = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &removal, DELETE, FALSE, 0) != 0) return removal;
    const std::wstring wide = system_path(utf8_path);
    removal = CreateFileW(wide.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
    if (removal == INVALID_HANDLE_VALUE) return nullptr;
    BY_HANDLE_FILE_INFORMATION opened;
    BY_HANDLE_FILE_INFORMATION named;
    if (GetFileInformationByHandle(file, &opened) != 0 && GetFileInformationByHandle(removal, &named) != 0 &&
        identity_of(opened) == identity_of(named)) {
        return removal;
    }
    CloseHandle(removal);
    return nullptr;
}

}  // namespace

int platform_arm_removal(const char* utf8_path, PlatformFile file, const PlatformFileIdentity& opened) {
    EnterCriticalSection(&g_interrupt_section);
    // The name must still name the file: it may have been renamed or
    // deleted since the open, which share deletion.
    BY_HANDLE_FILE_INFORMATION named;
    int error = regular_file_identity(utf8_path, &named) && identity_of(named) == opened ? 0 : ENOENT;
    // A handle of the platform's own, so that the file can still be removed
    // after the caller has closed its handle.
    HANDLE removal = error == 0 ? deletion_handle(utf8_path, handle_of(file)) : nullptr;
    if (error == 0 && removal == nullptr) error = errno_for(GetLastError());
    if (error == 0) {
        InterlockedExchange(&g_output_armed, 0);
        if (g_removal_handle != nullptr) CloseHandle(g_removal_handle);
        g_removal_handle = removal;
        InterlockedExchange(&g_output_armed, 1);
    }
    LeaveCriticalSection(&g_interrupt_section);
    return error;
}

void platform_disarm_removal() {
    InterlockedExchange(&g_output_armed, 0);
}

bool platform_remove_armed_file() {
    EnterCriticalSection(&g_interrupt_section);
    InterlockedExchange(&g_output_armed, 0);
    // Deleted as this last handle closes.
    const bool removed = g_removal_handle != nullptr && mark_for_deletion(g_removal_handle);
    if (g_removal_handle != nullptr) CloseHandle(g_removal_handle);
    g_removal_handle = nullptr;
    LeaveCriticalSection(&g_interrupt_section);
    return removed;
}

bool platform_remove_file(const char* utf8_path, const PlatformFileIdentity& opened) {
    const std::wstring wide = system_path(utf8_path);
    if (wide.empty() || is_device_path(wide)) return false;
    HANDLE removal = CreateFileW(wide.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (removal == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION named;
    // Checked and deleted by the same handle: a file that takes the name
    // meanwhile is another file.
    const bool ours = GetFileInformationByHandle(removal, &named) != 0 && identity_of(named) == opened;
    const bool removed = ours && mark_for_deletion(removal);
    CloseHandle(removal);
    return removed;
}

const char* platform_error_words(int error) {
    if (error == kErrorDanglingLink) return "it is a link to a file that does not exist, which Windows does not make through a link";
    switch (error - kErrorNameCharacter) {
        case '*': return "a Windows file name cannot hold *";
        case '?': return "a Windows file name cannot hold ?";
        case '<': return "a Windows file name cannot hold <";
        case '>': return "a Windows file name cannot hold >";
        case '|': return "a Windows file name cannot hold |";
        case ':': return "a Windows file name cannot hold :";
        case '"': return "a Windows file name cannot hold \"";
        case '\t': return "a Windows file name cannot hold a TAB";
        case '\n': return "a Windows file name cannot hold a line feed";
        case '\r': return "a Windows file name cannot hold a carriage return";
        default:
            // The other controls, U+0001 to U+001F.
            if (error > kErrorNameCharacter && error < kErrorNameCharacter + ' ') return "a Windows file name cannot hold a control character";
            return nullptr;
    }
}
