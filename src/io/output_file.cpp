#include "io/output_file.h"

#include <cerrno>

#include "io/failure_reason.h"

namespace {

constexpr char kLockedOut[] = "it is being written by another run";

bool locked_out(int error) {
    return error == EWOULDBLOCK || error == EAGAIN;
}

// The name no longer names the file that was opened: another run has
// replaced or removed it since.
bool name_moved(int error) {
#ifdef ESTALE
    if (error == ESTALE) return true;
#endif
    return error == ENOENT;
}

// An existing file, opened for reading too where it is a regular file that
// the user may read: what it holds is then checked on the file itself. A
// FIFO is opened for writing only, or this run would be a reader of its own.
int open_existing(const char* path, OutputFile* output) {
    PlatformFileKind named = PlatformFileKind::kOther;
    if (platform_path_kind(path, &named) == 0 && named == PlatformFileKind::kRegular) {
        const int error = platform_open_file(path, PlatformOpen::kExistingReadWrite, &output->file);
        output->readable = error == 0;
        if (error != EACCES && error != EPERM && error != ENOENT) return error;
    }
    return platform_open_file(path, PlatformOpen::kExistingAtOnce, &output->file);
}

// How often a name that refused the exclusive create (it existed) and
// then named nothing (a program deleting and saving a file anew, a link
// whose target comes and goes) is tried again: each try is a system call or
// two, and a name that keeps changing so fast is that program's.
constexpr int kCreateAttempts = 4;

// Opens the file, step 1; returns 0 or the error number. Only the
// exclusive create counts as this run's making: a file found in any other
// way is checked as any existing file, however new.
int open_without_emptying(const char* path, OutputFile* output) {
    output->created = true;
    int error = platform_open_file(path, PlatformOpen::kCreateNew, &output->file);
    for (int attempt = 0; error == EEXIST && attempt < kCreateAttempts; ++attempt) {
        output->created = false;
        error = open_existing(path, output);
        if (error == ENXIO) {
            // A FIFO without a reader, waited for later.
            output->waiting_for_reader = true;
            return 0;
        }
        // Opened by no one else but root: another run is making it.
        if (error == EACCES && platform_is_being_made(path, kNoPlatformFile)) return EWOULDBLOCK;
        if (error != ENOENT) return error;
        // Named nothing by now: a link to a file that does not exist, or a
        // name removed since. Made only where nothing is.
        output->created = true;
        error = platform_open_file(path, PlatformOpen::kCreateThroughLink, &output->file);
    }
    if (error != 0) output->created = false;
    return error;
}

// A file that this run has just made: locked at once, so that another run
// that opens it later is refused (and one that opens it before finds it
// being made), then armed for removal, so that an interrupt from now on
// takes it away again. Should either not be possible, it goes now, and the
// run is refused: a file being written is always armed. Without its
// identity it cannot be told from a file that has taken its name since, and
// is left, which the reason says.
int make_ours(const char* path, OutputFile* output) {
    int error = platform_lock_file(output->file);
    const int status_error = platform_file_kind(output->file, &output->kind, &output->size_at_open, &output->identity);
    if (status_error != 0) {
        // Left as an ordinary empty file.
        platform_finish_making(output->file);
        output->left_behind = true;
        error = status_error;
    }
    if (error == 0) error = platform_finish_making(output->file);
    if (error == 0) error = platform_arm_removal(path, output->file, output->identity);
    if (error == 0) {
        output->locked = true;
        return 0;
    }
    platform_close(output->file);
    output->file = kNoPlatformFile;
    if (output->left_behind) return error;
    if (name_moved(error)) return EWOULDBLOCK;
    platform_remove_file(path, output->identity);
    return error;
}

// What was opened, and, for a file that this run made, its making
// finished; returns 0 or the error number, having undone what this run did.
int describe_and_arm(const char* path, OutputFile* output) {
    if (output->created) return make_ours(path, output);
    int error = platform_file_kind(output->file, &output->kind, &output->size_at_open, &output->identity);
    if (error == 0 && output->readable && output->kind != PlatformFileKind::kRegular) {
        // The name was given to a FIFO or a device between the look and the
        // open: opened again, for writing only.
        platform_close(output->file);
        output->file = kNoPlatformFile;
        output->readable = false;
        error = platform_open_file(path, PlatformOpen::kExistingAtOnce, &output->file);
        if (error == ENXIO) {
            output->waiting_for_reader = true;
            return 0;
        }
        if (error != 0) return error;
        error = platform_file_kind(output->file, &output->kind, &output->size_at_open, &output->identity);
    }
    if (error != 0) {
        platform_close(output->file);
        output->file = kNoPlatformFile;
    }
    return error;
}

// count bytes of a regular file from offset on, or as many as it holds.
int read_fully_at(PlatformFile file, std::uint64_t offset, std::uint8_t* bytes, std::size_t count, std::size_t* got) {
    *got = 0;
    while (*got < count) {
        std::size_t read = 0;
        const int error = platform_read_at(file, offset + *got, bytes + *got, count - *got, &read);
        if (error != 0) return error;
        if (read == 0) break;
        *got += read;
    }
    return 0;
}

void set_open_reason(std::string* reason, int error, bool left_behind) {
    set_reason(reason, "%s%s", locked_out(error) ? kLockedOut : error_text(error),
               left_behind ? "; the empty file it made there stays, since the system would not tell which file it is" : "");
}

}  // namespace

bool output_open_unemptied(const char* utf8_path, OutputFile* output, std::string* reason) {
    *output = OutputFile{};
    output->file = kNoPlatformFile;
    output->kind = PlatformFileKind::kOther;
    platform_hold_interrupts();
    int error = open_without_emptying(utf8_path, output);
    if (error == 0 && !output->waiting_for_reader) error = describe_and_arm(utf8_path, output);
    platform_release_interrupts();
    if (error != 0) {
        output->file = kNoPlatformFile;
        set_open_reason(reason, error, output->left_behind);
        return false;
    }
    return true;
}

bool output_open_waiting(const char* utf8_path, OutputFile* output, std::string* reason) {
    output->waiting_for_reader = false;
    int error = platform_open_file(utf8_path, PlatformOpen::kExistingWaiting, &output->file);
    if (error == 0) {
        error = platform_file_kind(output->file, &output->kind, &output->size_at_open, &output->identity);
        if (error != 0) platform_close(output->file);
    }
    if (error != 0) {
        output->file = kNoPlatformFile;
        set_open_reason(reason, error, false);
        return false;
    }
    return true;
}

int output_read_start(const char* utf8_path, OutputFile* output, std::uint8_t* bytes, std::size_t count, std::size_t* got) {
    return output_read_at(utf8_path, output, 0, bytes, count, got);
}

int output_read_at(const char* utf8_path, OutputFile* output, std::uint64_t offset, std::uint8_t* bytes, std::size_t count, std::size_t* got) {
    *got = 0;
    if (output->readable) return read_fully_at(output->file, offset, bytes, count, got);
    // Opened for writing only: the name may give the same file for reading
    // (a shell can hold standard output's file so that no one else writes
    // it), and only that file counts.
    PlatformFile reader = kNoPlatformFile;
    int error = platform_open_file(utf8_path, PlatformOpen::kRead, &reader);
    if (error != 0) return error;
    PlatformFileKind kind = PlatformFileKind::kOther;
    std::uint64_t size = 0;
    PlatformFileIdentity identity = {};
    error = platform_file_kind(reader, &kind, &size, &identity);
    if (error == 0 && (kind != PlatformFileKind::kRegular || !(identity == output->identity))) error = EACCES;
    if (error == 0) error = read_fully_at(reader, offset, bytes, count, got);
    platform_close(reader);
    return error;
}

namespace {

// Undoes what step 2 did once it has failed: a file that this run made is
// still armed from its making, by the name it was made with, whatever the
// path names now, and goes, unless another run holds it (theirs now).
void give_up_taking(OutputFile* output, bool theirs) {
    if (output->created && !theirs) {
        platform_remove_armed_file();
    } else {
        platform_disarm_removal();
    }
    platform_close(output->file);
}

// The end of a step in taking the output, whose interrupts were held for
// it: on a failure the file is given up and the reason said.
bool end_taking(OutputFile* output, int error, bool theirs, std::string* reason) {
    if (error != 0) give_up_taking(output, theirs);
    platform_release_interrupts();
    if (error == 0) return true;
    output->file = kNoPlatformFile;
    set_open_reason(reason, error, false);
    return false;
}

}  // namespace

bool output_lock(const char* utf8_path, OutputFile* output, std::string* reason) {
    platform_hold_interrupts();
    const bool regular = output->kind == PlatformFileKind::kRegular;
    int error = platform_make_waiting(output->file);
    // Another run holds the file, even one that this run created a moment
    // before: it is theirs now, and stays.
    bool theirs = false;
    if (error == 0 && !output->locked && (regular || output->kind == PlatformFileKind::kFifo)) {
        error = platform_lock_file(output->file);
        // Where a FIFO cannot be locked, it is written as before.
        if (error == ENOTSUP && !regular) error = 0;
        theirs = locked_out(error);
        // A file that another run has made and not yet locked is that run's
        // to write: this one found nothing there.
        if (error == 0 && regular && !output->created && platform_is_being_made(utf8_path, output->file)) {
            error = EWOULDBLOCK;
            theirs = true;
        }
    }
    if (!end_taking(output, error, theirs, reason)) return false;
    output->locked = true;
    return true;
}

bool output_take(const char* utf8_path, OutputFile* output, std::string* reason) {
    if (!output->locked && !output_lock(utf8_path, output, reason)) return false;
    platform_hold_interrupts();
    const bool regular = output->kind == PlatformFileKind::kRegular;
    int error = 0;
    if (regular) {
        // The lock counts only on the file that the name still names: one
        // that another run has removed or replaced since the open is
        // written by nobody, and this run is refused as the other run's
        // second. Arming checks exactly that.
        error = platform_arm_removal(utf8_path, output->file, output->identity);
        if (name_moved(error)) error = EWOULDBLOCK;
    }
    // Emptied only now: the output never keeps an old file's tail.
    if (error == 0 && regular) error = platform_truncate(output->file, 0);
    if (!end_taking(output, error, false, reason)) return false;
    output->is_standard_output = platform_is_standard_output(output->file);
    return true;
}

void output_abandon(OutputFile* output) {
    if (output->waiting_for_reader || output->file == kNoPlatformFile) return;
    platform_hold_interrupts();
    if (output->created) {
        platform_remove_armed_file();
    } else {
        platform_disarm_removal();
    }
    platform_close(output->file);
    output->file = kNoPlatformFile;
    platform_release_interrupts();
}

bool output_open(const char* utf8_path, OutputFile* output, std::string* reason) {
    if (!output_open_unemptied(utf8_path, output, reason)) return false;
    if (output->waiting_for_reader && !output_open_waiting(utf8_path, output, reason)) return false;
    return output_take(utf8_path, output, reason);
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

void output_fail(OutputFile* output, int error) {
    if (output->error == 0) output->error = error;
}

void output_keep_whole(OutputFile* output, std::uint64_t first_unit_at, std::uint64_t unit_bytes) {
    output->first_unit_at = first_unit_at;
    output->unit_bytes = unit_bytes;
}

bool output_finish(OutputFile* output, std::string* reason) {
    if (output->error != 0 && output->kind == PlatformFileKind::kRegular && output->unit_bytes > 0) {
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
