// Windows' rules for paths, as plain string work: which names are devices,
// which characters no file name may hold, when a path needs the \\?\ prefix.
// Kept apart from the system calls in platform_windows.cpp so that the rules
// build and are tested on every system, not only under Windows or wine.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Windows' MAX_PATH, which platform_windows.cpp checks against windows.h.
constexpr std::size_t kWindowsMaxPath = 260;

// The longest name of one file or directory on Windows' file systems.
constexpr std::size_t kWindowsMaxNameLength = 255;

// A path in the device namespace (\\.\NUL, \\.\pipe\name, \\.\COM1): never a
// regular file, never created, and given to the system as it is. A drive's
// folder (\\.\C:\work\a.hex) or a share (\\.\UNC\server\share\a.hex) after
// the \\.\ is a file's path, not a device's.
bool is_device_path(const std::wstring& path);

// \\.\NAME for a path whose last name is one of Windows' reserved device
// names (NUL, CON, PRN, AUX, COM1 to COM9, LPT1 to LPT9): with any extension,
// in any case and in any folder, such a name is the device and never a file.
// Empty for a path that names a file.
std::wstring reserved_device_path(const std::wstring& path);

// What the system gets for path. A path with the \\?\ or \\.\ prefix is
// given as typed; a device stays a device at any length; a
// path whose full form is long enough to be refused without the long-path
// registry setting gets \\?\ (\\?\UNC\ for \\server\share) before its full
// form, because the full path, not the given one, is what the system
// measures: a short relative name in a deep folder needs the prefix too.
// full_path_of is GetFullPathNameW's work, empty where that fails; it is
// asked only for a path that may need the prefix.
std::wstring path_for_system_calls(const std::wstring& path, std::wstring (*full_path_of)(const std::wstring& path));

// The first character that Windows allows in no file name (* ? < > | : "
// and the controls, a TAB among them), where Linux allows them all, so that
// the refusal can name it instead of the system's "not found"; 0 where there
// is none. The \\?\ and \\.\ prefixes, GLOBALROOT\DosDevices\ after them and
// a drive's colon are not in a name, and a device path is not checked.
wchar_t forbidden_name_character(const std::wstring& path);

// True where one of the path's names is longer than any file system takes,
// which Windows reports only as a path not found.
bool has_overlong_name(const std::wstring& path);

// The lengths of the leading parts of path that name the folders it passes
// through (for C:\a\b\c.hex: C:\a and C:\a\b), skipping drives and doubled
// separators: where Windows says only "path not found", one of them that
// is a file means "not a directory".
std::vector<std::size_t> folder_prefix_lengths(const std::wstring& path);

// The length of path without the separators at its end, where they follow a
// name that only a directory may have (x.hex\); 0 where the path ends in no
// separator, is only separators, is a device path, or the separators follow
// a drive (C:\), the \\?\ prefix or a . or .. name, which are folders anyway.
std::size_t length_before_trailing_separators(const std::wstring& path);

// Where the last name in path's first end characters starts: 0 for a name
// without a folder, else just past the separator before it.
std::size_t last_name_start(const std::wstring& path, std::size_t end);
