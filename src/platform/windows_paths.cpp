#include "platform/windows_paths.h"

#include <cwchar>

namespace {

bool starts_with(const std::wstring& text, const wchar_t* start) {
    return text.compare(0, std::wcslen(start), start) == 0;
}

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// ASCII letters only, as _wcsicmp folds them in the C locale that the
// program runs in: every device name is ASCII.
bool equal_ignoring_ascii_case(const std::wstring& a, const wchar_t* b) {
    const std::size_t length = std::wcslen(b);
    if (a.size() != length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        const wchar_t x = a[i] >= L'a' && a[i] <= L'z' ? static_cast<wchar_t>(a[i] - L'a' + L'A') : a[i];
        const wchar_t y = b[i] >= L'a' && b[i] <= L'z' ? static_cast<wchar_t>(b[i] - L'a' + L'A') : b[i];
        if (x != y) return false;
    }
    return true;
}

constexpr const wchar_t* kDeviceNames[] = {L"NUL",  L"CON",  L"PRN",  L"AUX",  L"COM1", L"COM2", L"COM3", L"COM4", L"COM5", L"COM6", L"COM7",
                                           L"COM8", L"COM9", L"LPT1", L"LPT2", L"LPT3", L"LPT4", L"LPT5", L"LPT6", L"LPT7", L"LPT8", L"LPT9"};

// From this length on a full path is given to the system with the \\?\ in
// front: Windows without the long-path registry setting refuses a path of
// MAX_PATH characters and more, and a folder's of MAX_PATH - 12.
constexpr std::size_t kLongPathFrom = kWindowsMaxPath - 12;

bool starts_with_ignoring_ascii_case(const std::wstring& text, std::size_t at, const wchar_t* start) {
    const std::size_t length = std::wcslen(start);
    return text.size() >= at + length && equal_ignoring_ascii_case(text.substr(at, length), start);
}

bool is_drive_letter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// True where a drive (C:) and a separator start path at offset at.
bool drive_folder_at(const std::wstring& path, std::size_t at) {
    return path.size() > at + 2 && is_drive_letter(path[at]) && path[at + 1] == L':' && is_separator(path[at + 2]);
}

// The length of the prefix that puts a path into one of the system's
// namespaces (\\?\, \\.\, with UNC\ after either), and of the
// GLOBALROOT\DosDevices\ (or \??\, \Global??\) that reaches the drives
// from the root of all: what comes after it is a drive or a server's share.
std::size_t namespace_prefix_length(const std::wstring& path) {
    if (!starts_with(path, L"\\\\?\\") && !starts_with(path, L"\\\\.\\")) return 0;
    std::size_t length = 4;
    for (const wchar_t* root : {L"GLOBALROOT\\DosDevices\\", L"GLOBALROOT\\??\\", L"GLOBALROOT\\Global??\\"}) {
        if (starts_with_ignoring_ascii_case(path, length, root)) {
            length += std::wcslen(root);
            break;
        }
    }
    if (starts_with_ignoring_ascii_case(path, length, L"UNC\\")) length += 4;
    return length;
}

// The characters below this one, the controls U+0001 to U+001F (a TAB
// among them), no Windows file name may hold either.
constexpr wchar_t kFirstPrintable = L' ';

}  // namespace

bool is_device_path(const std::wstring& path) {
    if (!starts_with(path, L"\\\\.\\")) return false;
    // \\.\C:\work\a.hex and \\.\UNC\server\share\a.hex are files reached
    // through the device namespace: files like any other.
    return !drive_folder_at(path, 4) && !starts_with_ignoring_ascii_case(path, 4, L"UNC\\");
}

std::wstring reserved_device_path(const std::wstring& path) {
    std::size_t start = last_name_start(path, path.size());
    if (start == 0 && path.size() >= 2 && path[1] == L':') start = 2;  // C:NUL
    std::size_t end = path.find(L'.', start);
    if (end == std::wstring::npos) end = path.size();
    // Windows drops spaces and a colon after the name: "NUL :" is NUL too.
    while (end > start && (path[end - 1] == L' ' || path[end - 1] == L':')) --end;
    const std::wstring name = path.substr(start, end - start);
    for (const wchar_t* device : kDeviceNames) {
        if (equal_ignoring_ascii_case(name, device)) return L"\\\\.\\" + name;
    }
    return std::wstring();
}

std::wstring path_for_system_calls(const std::wstring& path, std::wstring (*full_path_of)(const std::wstring& path)) {
    // A path in a namespace is given as typed: the system neither completes
    // it nor takes a device's name in it for the device.
    if (path.empty() || namespace_prefix_length(path) != 0) return path;
    const std::wstring device = reserved_device_path(path);
    if (!device.empty()) return device;
    // The prefix takes an absolute path with backslashes, which
    // GetFullPathNameW makes. That works on every Windows without the
    // long-path registry setting.
    const std::wstring full = full_path_of(path);
    if (full.empty() || is_device_path(full)) return full.empty() ? path : full;
    if (full.size() < kLongPathFrom) return path;
    if (starts_with(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
    return L"\\\\?\\" + full;
}

wchar_t forbidden_name_character(const std::wstring& path) {
    if (is_device_path(path)) return 0;
    std::size_t start = namespace_prefix_length(path);
    if (path.size() >= start + 2 && path[start + 1] == L':') start += 2;  // the drive
    for (std::size_t i = start; i < path.size(); ++i) {
        if (path[i] < kFirstPrintable || (std::wcschr(L"*?<>|:\"", path[i]) != nullptr && path[i] != L'\0')) return path[i];
    }
    return 0;
}

bool has_overlong_name(const std::wstring& path) {
    std::size_t name_start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || is_separator(path[i])) {
            if (i - name_start > kWindowsMaxNameLength) return true;
            name_start = i + 1;
        }
    }
    return false;
}

std::vector<std::size_t> folder_prefix_lengths(const std::wstring& path) {
    std::vector<std::size_t> lengths;
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (!is_separator(path[i]) || path[i - 1] == L':' || is_separator(path[i - 1])) continue;
        lengths.push_back(i);
    }
    return lengths;
}

std::size_t length_before_trailing_separators(const std::wstring& path) {
    if (is_device_path(path)) return 0;
    std::size_t end = path.size();
    while (end > 0 && is_separator(path[end - 1])) --end;
    if (end == path.size() || end == 0 || path[end - 1] == L':' || path[end - 1] == L'?' || path[end - 1] == L'.') return 0;
    return end;
}

std::size_t last_name_start(const std::wstring& path, std::size_t end) {
    std::size_t start = end;
    while (start > 0 && !is_separator(path[start - 1])) --start;
    return start;
}
