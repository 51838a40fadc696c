// A named pipe with one instance for the Windows end-to-end tests, the
// Windows counterpart of a FIFO and its reader.
//
//   pipe_server NAME LIMIT CAPTURE READY
//
// Creates \\.\pipe\NAME, then the file READY to say so; takes one client
// and copies what it writes into CAPTURE, up to LIMIT bytes (0: all of it),
// and then leaves, closing the pipe under a writer that is not done.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: pipe_server NAME LIMIT CAPTURE READY\n");
        return 2;
    }
    const std::string name = std::string("\\\\.\\pipe\\") + argv[1];
    const unsigned long long limit = std::strtoull(argv[2], nullptr, 10);
    // A small buffer, so that the writer waits on this reader as on a FIFO's.
    constexpr DWORD kBufferBytes = 4096;
    HANDLE pipe = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, kBufferBytes, kBufferBytes,
                                   0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot create %s: error %lu\n", name.c_str(), GetLastError());
        return 1;
    }
    std::FILE* ready = std::fopen(argv[4], "wb");
    if (ready == nullptr) return 1;
    std::fclose(ready);
    if (ConnectNamedPipe(pipe, nullptr) == 0 && GetLastError() != ERROR_PIPE_CONNECTED) {
        std::fprintf(stderr, "no client: error %lu\n", GetLastError());
        return 1;
    }
    std::FILE* capture = std::fopen(argv[3], "wb");
    if (capture == nullptr) return 1;
    unsigned long long taken = 0;
    char bytes[kBufferBytes];
    while (limit == 0 || taken < limit) {
        DWORD want = sizeof bytes;
        if (limit != 0 && limit - taken < want) want = static_cast<DWORD>(limit - taken);
        DWORD got = 0;
        if (ReadFile(pipe, bytes, want, &got, nullptr) == 0 || got == 0) break;
        std::fwrite(bytes, 1, got, capture);
        taken += got;
    }
    std::fclose(capture);
    CloseHandle(pipe);
    return 0;
}
