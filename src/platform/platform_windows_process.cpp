// The Windows side of the platform seam, for what a process has of its
// own: its console, the help switch that Windows programs take, and memory.
// The files, their checks and their removal are in platform_windows.cpp.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform.h"

bool platform_is_help_switch(const char* argument) {
    return argument[0] == '/' && argument[1] == '?' && argument[2] == '\0';
}

int platform_write_console(const char* text, std::size_t length) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (output != INVALID_HANDLE_VALUE && output != nullptr && GetFileType(output) == FILE_TYPE_CHAR && GetConsoleMode(output, &mode) != 0 &&
        length <= 0x7FFFFFFF) {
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

std::uint64_t platform_console_file_bytes(const char* text, std::size_t length) {
    std::uint64_t bytes = length;
    for (std::size_t i = 0; i < length; ++i) bytes += text[i] == '\n' ? 1 : 0;
    return bytes;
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
