#include "output_file.h"

#include <cerrno>

#include "failure_reason.h"

namespace {

// Opens the file, step 1; returns 0 or the error number.
int open_without_emptying(const char* path, OutputFile* output) {
    output->created = true;
    int error = platform_open_file(path, PlatformOpen::kCreateNew, &output->file);
    if (error != EEXIST) return error;
    output->created = false;
    error = platform_open_file(path, PlatformOpen::kExistingAtOnce, &output->file);
    if (error == ENOENT) {
        // A link to a file that does not exist yet.
        output->created = true;
        return platform_open_file(path, PlatformOpen::kCreateThroughLink, &output->file);
    }
    if (error == ENXIO) {
        // A FIFO without a reader: wait for one, interruptibly.
        platform_release_interrupts();
        error = platform_open_file(path, PlatformOpen::kExistingWaiting, &output->file);
        platform_hold_interrupts();
    }
    return error;
}

// Locks, arms removal and empties a regular file, step 2; returns 0 or the
// error number, having undone what this run did.
int lock_arm_and_empty(const char* path, OutputFile* output) {
    // A file made by this run is armed at once, so that whatever fails
    // below takes it away again.
    if (output->created) platform_arm_removal(path, output->file);
    PlatformFileKind kind = PlatformFileKind::kOther;
    std::uint64_t size = 0;
    int error = platform_file_kind(output->file, &kind, &size);
    if (error == 0) error = platform_make_waiting(output->file);
    bool ours = true;
    output->is_regular = kind == PlatformFileKind::kRegular;
    if (error == 0 && output->is_regular) {
        error = platform_lock_file(output->file);
        // Another run holds the file, even one that this run created a
        // moment before: it is theirs now, and stays.
        ours = error == 0;
        if (error == 0) {
            // Emptied even when removal cannot be armed: the output must
            // never keep an old file's tail.
            if (!output->created) platform_arm_removal(path, output->file);
            error = platform_truncate(output->file, 0);
        }
    }
    if (error != 0) {
        platform_close(output->file);
        if (ours && output->created) platform_remove_armed_file();
        platform_disarm_removal();
    }
    return error;
}

}  // namespace

bool output_open(const char* utf8_path, OutputFile* output, std::string* reason) {
    *output = OutputFile{};
    output->file = kNoPlatformFile;
    platform_hold_interrupts();
    int error = open_without_emptying(utf8_path, output);
    if (error == 0) error = lock_arm_and_empty(utf8_path, output);
    platform_release_interrupts();
    if (error != 0) {
        const bool locked_out = error == EWOULDBLOCK || error == EAGAIN;
        set_reason(reason, "%s", locked_out ? "it is being written by another run" : error_text(error));
        output->file = kNoPlatformFile;
        return false;
    }
    output->is_standard_output = platform_is_standard_output(output->file);
    return true;
}

bool output_write(OutputFile* output, const void* bytes, std::size_t count) {
    const char* next = static_cast<const char*>(bytes);
    while (count > 0 && output->error == 0) {
        std::size_t written = 0;
        output->error = platform_write(output->file, next, count, &written);
        if (output->error == 0 && written == 0) output->error = EIO;
        next += written;
        count -= written;
        output->written += written;
    }
    return output->error == 0;
}

void output_keep_whole(OutputFile* output, std::uint64_t first_unit_at, std::uint64_t unit_bytes) {
    output->first_unit_at = first_unit_at;
    output->unit_bytes = unit_bytes;
}

bool output_finish(OutputFile* output, std::string* reason) {
    if (output->error != 0 && output->is_regular && output->unit_bytes > 0) {
        // What a failed write left of a unit goes: a reader then finds only
        // whole ones. Should even this fail, the write's error is the one
        // that counts.
        const std::uint64_t first = output->first_unit_at;
        const std::uint64_t unit = output->unit_bytes;
        const std::uint64_t kept = output->written < first ? 0 : first + (output->written - first) / unit * unit;
        if (kept < output->written) platform_truncate(output->file, kept);
    }
    // Every write has returned: an interrupt from here on leaves the file,
    // complete or failed, as it is.
    platform_disarm_removal();
    const int close_error = platform_close(output->file);
    output->file = kNoPlatformFile;
    const int error = output->error != 0 ? output->error : close_error;
    if (error == 0) return true;
    set_reason(reason, "%s", error_text(error));
    return false;
}

void output_discard_created(const OutputFile& output) {
    if (output.created) platform_remove_armed_file();
}
