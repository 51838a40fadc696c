#include "io/output_guard.h"

#include <cerrno>
#include <cstring>

#include "formats/preview_mark.h"
#include "formats/tga_format.h"
#include "io/input_file.h"
#include "io/picture_signature.h"
#include "platform/platform.h"

const char* held_picture_name(const std::uint8_t* first, std::size_t count, std::uint64_t file_size) {
    const Signature signature = signature_of(first, count);
    if (signature.kind == SignatureKind::kPicture) return signature.name;
    if (count < static_cast<std::size_t>(kTgaHeaderBytes)) return nullptr;
    std::uint8_t header[kTgaHeaderBytes];
    std::memcpy(header, first, sizeof header);
    return tga_header_accepted(header, file_size) ? "a TGA picture" : nullptr;
}

namespace {

// What an existing output holds, for the rules in output_guard.h. A
// picture is a file with a picture signature, or one whose header and size
// the TGA loader accepts; a preview is such a picture with hexpreview's
// mark, a prepared picture one with tgaprepare's. An empty file, a hex load
// file, any other file and anything that is not a regular file (a device, a
// FIFO) hold none.
enum class OutputHolds { kNoPicture, kPicture, kPreview, kPrepared };

OutputHolds holds_of(const std::uint8_t* window, std::size_t count, std::uint64_t file_size) {
    if (held_picture_name(window, count, file_size) == nullptr) return OutputHolds::kNoPicture;
    if (has_prepare_mark(window, count)) return OutputHolds::kPrepared;
    return has_preview_mark(window, count) ? OutputHolds::kPreview : OutputHolds::kPicture;
}

// The refusal line for what the output holds; empty when it may be
// written.
std::string refusal_for(OutputHolds holds, const char* output_path, OutputKeeps keeps) {
    if (holds == OutputHolds::kNoPicture || (holds == OutputHolds::kPreview && keeps == OutputKeeps::kTheInputAndOthersPictures) ||
        (holds == OutputHolds::kPrepared && keeps == OutputKeeps::kTheInputAndUnpreparedPictures)) {
        return "";
    }
    const char* holding = keeps == OutputKeeps::kTheInputAndPictures         ? ": it holds a picture, not a hex load file"
                          : keeps == OutputKeeps::kTheInputAndOthersPictures ? ": it holds a picture that hexpreview did not write"
                                                                             : ": it holds a picture that tgaprepare did not write";
    return std::string("refusing to write ") + output_path + holding;
}

std::string open_failure_line(const char* output_path, const std::string& reason) {
    return std::string("couldn't open ") + output_path + " for writing: " + reason;
}

std::string unreadable_refusal(const char* output_path) {
    return std::string("refusing to write ") + output_path + ": it cannot be read to check that it holds no picture";
}

std::string input_refusal(const char* output_path, const OutputChecks& checks) {
    return std::string("refusing to write ") + output_path + ": it is the " + checks.input_name;
}

// The checks on the opened file; false with *line the refusal.
bool opened_file_may_be_written(const char* output_path, const OutputChecks& checks, OutputFile* output, std::string* line) {
    // A new file holds nothing; a FIFO or a device is never read, since
    // reading could take what another program is waiting for.
    if (output->created || output->kind != PlatformFileKind::kRegular) return true;
    if (output->identity == checks.input) {
        *line = input_refusal(output_path, checks);
        return false;
    }
    std::uint8_t window[kSignatureWindowBytes] = {};
    std::size_t count = 0;
    const int error = output_read_start(output_path, output, window, sizeof window, &count);
    if (error != 0) {
        // Only an empty file is written without a look at what it holds,
        // or standard output's own file, which a shell may hold so that it
        // can be read by no one else: it holds this run's console lines.
        if (output->size_at_open == 0 || platform_is_standard_output(output->file)) return true;
        *line = unreadable_refusal(output_path);
        return false;
    }
    *line = refusal_for(holds_of(window, count, output->size_at_open), output_path, checks.keeps);
    return line->empty();
}

// The check again once the lock is held: what was checked may have become
// a picture meanwhile (another program writing into the same file, which
// no lock keeps out), even a file that this run made. Such a file is kept
// as it now is; false with *line the refusal.
bool locked_file_may_be_written(const char* output_path, const OutputChecks& checks, OutputFile* output, std::string* line) {
    if (output->kind != PlatformFileKind::kRegular) return true;
    PlatformFileKind kind = PlatformFileKind::kOther;
    std::uint64_t size = 0;
    if (platform_file_kind(output->file, &kind, &size) != 0 || size == 0) return true;
    std::uint8_t window[kSignatureWindowBytes] = {};
    std::size_t count = 0;
    if (output_read_start(output_path, output, window, sizeof window, &count) != 0) {
        if (platform_is_standard_output(output->file)) return true;
        *line = unreadable_refusal(output_path);
    } else {
        *line = refusal_for(holds_of(window, count, size), output_path, checks.keeps);
    }
    if (line->empty()) return true;
    output->created = false;
    return false;
}

// Looked up by name: what an output that could not be opened holds.
OutputHolds output_holds(const char* utf8_path) {
    // A device or a FIFO is never opened here: reading it could take what
    // another program is waiting for.
    PlatformFileKind kind = PlatformFileKind::kOther;
    if (platform_path_kind(utf8_path, &kind) != 0 || kind != PlatformFileKind::kRegular) return OutputHolds::kNoPicture;
    InputFile input;
    InputRefusal refusal = InputRefusal::kCannotOpen;
    int error = 0;
    if (!input_open(utf8_path, &input, &refusal, &error)) return OutputHolds::kNoPicture;
    std::size_t count = 0;
    const std::uint8_t* first = input_peek(&input, kSignatureWindowBytes, &count, &error);
    const OutputHolds holds = holds_of(first, count < kSignatureWindowBytes ? count : kSignatureWindowBytes, input.size);
    input_close(&input);
    return holds;
}

}  // namespace

bool output_guard_check(const char* output_path, const OutputChecks& checks, GuardedOutput* output, std::string* line) {
    output->open_failure.clear();
    std::string reason;
    if (!output_open_unemptied(output_path, &output->file, &reason)) {
        // Nothing was opened, so nothing is at risk: the name tells which
        // refusal the user would meet once the file could be opened.
        PlatformFileIdentity named = {};
        if (platform_path_identity(output_path, &named) == 0 && named == checks.input) {
            *line = input_refusal(output_path, checks);
            return false;
        }
        *line = refusal_for(output_holds(output_path), output_path, checks.keeps);
        if (!line->empty()) return false;
        output->open_failure = open_failure_line(output_path, reason);
        return true;
    }
    if (output->file.waiting_for_reader) return true;
    if (opened_file_may_be_written(output_path, checks, &output->file, line)) return true;
    output_abandon(&output->file);
    return false;
}

bool output_guard_take(const char* output_path, const OutputChecks& checks, GuardedOutput* output, std::string* line) {
    if (!output->open_failure.empty()) {
        *line = output->open_failure;
        return false;
    }
    std::string reason;
    if (output->file.waiting_for_reader) {
        if (!output_open_waiting(output_path, &output->file, &reason)) {
            *line = open_failure_line(output_path, reason);
            return false;
        }
        // The name may have been given to another file while the run
        // waited for a reader: checked as any file opened.
        if (!opened_file_may_be_written(output_path, checks, &output->file, line)) {
            output_abandon(&output->file);
            return false;
        }
    }
    if (output_lock(output_path, &output->file, &reason)) {
        if (!locked_file_may_be_written(output_path, checks, &output->file, line)) {
            output_abandon(&output->file);
            return false;
        }
        if (output_take(output_path, &output->file, &reason)) return true;
    }
    *line = open_failure_line(output_path, reason);
    return false;
}

bool output_guard_finish(OutputFile* output, const char* output_path, std::string* line) {
    std::string reason;
    if (output_finish(output, &reason)) return true;
    line->clear();
    if (!output->is_standard_output) *line = std::string("couldn't write ") + output_path + ": " + reason;
    return false;
}
