#include "io/input_file.h"

#include <cerrno>
#include <cstring>

namespace {

// The block that files are read into: large enough that reading costs few
// calls, small enough to stay in cache beside the picture. One input is
// open at a time.
std::uint8_t g_block[kInputBlockBytes];

// A picture of gigabytes leaves as much again in the system's file cache as
// it is read, where it competes with the picture's own fresh memory and makes
// the system compact memory for huge pages; from this size on, the bytes
// already read are given back in steps. A smaller input stays cached, so that
// converting it again reads it from memory (measured: giving back a 64 MiB
// input more than doubled the next run's time on a disk).
constexpr std::uint64_t kReleaseCacheFromBytes = std::uint64_t{1} << 30;
constexpr std::uint64_t kReleaseCacheStep = std::uint64_t{64} << 20;

bool from_memory(const InputFile& input) {
    return input.file == kNoPlatformFile;
}

// Reads from the file at most count bytes into out; 0 in *got at its end.
int read_file(InputFile* input, std::uint8_t* out, std::size_t count, std::size_t* got) {
    const int error = platform_read(input->file, out, count, got);
    input->read += *got;
    if (input->size >= kReleaseCacheFromBytes) {
        input->read_since_release += *got;
        if (input->read_since_release >= kReleaseCacheStep) {
            input->read_since_release = 0;
            platform_release_read_cache(input->file, input->read);
        }
    }
    return error;
}

}  // namespace

bool input_open(const char* utf8_path, InputFile* input, InputRefusal* refusal, int* error) {
    PlatformFile file = kNoPlatformFile;
    *error = platform_open_file(utf8_path, PlatformOpen::kRead, &file);
    if (*error != 0) {
        // A socket does not even open; it is no more a file than a FIFO is.
        *refusal = *error == ENXIO ? InputRefusal::kNotRegular : InputRefusal::kCannotOpen;
        return false;
    }
    PlatformFileKind kind = PlatformFileKind::kOther;
    std::uint64_t size = 0;
    PlatformFileIdentity identity = {};
    *error = platform_file_kind(file, &kind, &size, &identity);
    if (*error == 0 && kind == PlatformFileKind::kRegular) *error = platform_make_waiting(file);
    if (*error != 0 || kind != PlatformFileKind::kRegular) {
        platform_close(file);
        *refusal = *error != 0                            ? InputRefusal::kCannotOpen
                   : kind == PlatformFileKind::kDirectory ? InputRefusal::kDirectory
                                                          : InputRefusal::kNotRegular;
        return false;
    }
    *input = InputFile{file, size, g_block, 0, 0, 0, 0, identity};
    return true;
}

void input_open_memory(const std::uint8_t* bytes, std::size_t available, std::uint64_t size, InputFile* input) {
    *input = InputFile{kNoPlatformFile, size, bytes, 0, available, available, 0, PlatformFileIdentity{}};
}

void input_close(InputFile* input) {
    if (!from_memory(*input)) platform_close(input->file);
    input->file = kNoPlatformFile;
    input->bytes = nullptr;
    input->start = input->end = 0;
}

const std::uint8_t* input_peek(InputFile* input, std::size_t wanted, std::size_t* count, int* error) {
    *error = 0;
    if (!from_memory(*input) && input->end - input->start < wanted) {
        const std::size_t kept = input->end - input->start;
        std::memmove(g_block, g_block + input->start, kept);
        input->start = 0;
        input->end = kept;
        while (input->end < wanted) {
            std::size_t got = 0;
            *error = read_file(input, g_block + input->end, kInputBlockBytes - input->end, &got);
            if (*error != 0 || got == 0) break;
            input->end += got;
        }
    }
    *count = input->end - input->start;
    return input->bytes + input->start;
}

void input_consume(InputFile* input, std::size_t count) {
    input->start += count;
}

bool input_read(InputFile* input, void* out, std::size_t count, int* error) {
    *error = 0;
    std::uint8_t* to = static_cast<std::uint8_t*>(out);
    std::size_t held = input->end - input->start;
    if (held > count) held = count;
    std::memcpy(to, input->bytes + input->start, held);
    input->start += held;
    to += held;
    count -= held;
    if (from_memory(*input)) return count == 0;
    // The rest goes straight to its place: no copy through the block.
    while (count > 0) {
        std::size_t got = 0;
        *error = read_file(input, to, count, &got);
        if (*error != 0 || got == 0) return false;
        to += got;
        count -= got;
    }
    return true;
}

bool input_skip(InputFile* input, std::uint64_t count, int* error) {
    while (count > 0) {
        const std::size_t step = count < kInputBlockBytes ? static_cast<std::size_t>(count) : kInputBlockBytes;
        std::size_t held = 0;
        input_peek(input, step, &held, error);
        if (held < step) return false;
        input_consume(input, step);
        count -= step;
    }
    *error = 0;
    return true;
}
