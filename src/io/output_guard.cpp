#include "io/output_guard.h"

#include <cerrno>
#include <cstring>

#include "formats/preview_mark.h"
#include "formats/tga_format.h"
#include "io/console.h"
#include "io/input_file.h"
#include "io/picture_signature.h"
#include "kernels/png_checksums.h"
#include "platform/platform.h"

namespace {

// The last bytes of a TGA 2.0 file: its footer's signature.
constexpr char kTgaFooterSignature[] = "TRUEVISION-XFILE.";
constexpr std::size_t kTgaFooterSignatureBytes = sizeof kTgaFooterSignature;  // with its zero byte

// A TGA header that the loader accepts, or would accept were the file not
// cut short; interleaved rows and the compressed colour-mapped types 32
// and 33, which the loader does not read, count as the forms they vary.
bool is_plainly_tga(const std::uint8_t* first, std::size_t count, std::uint64_t file_size) {
    constexpr std::uint8_t kHuffmanTypes[] = {32, 33};
    if (count < static_cast<std::size_t>(kTgaHeaderBytes)) return false;
    std::uint8_t bytes[kTgaHeaderBytes];
    std::memcpy(bytes, first, sizeof bytes);
    TgaHeader header = tga_parse_header(bytes);
    header.descriptor = static_cast<std::uint8_t>(header.descriptor & ~kTgaInterleaveBits);
    for (const std::uint8_t type : kHuffmanTypes) {
        if (header.image_type == type) header.image_type = kTgaTypeColorMapped;
    }
    TgaLayout layout;
    const TgaHeaderFault fault = tga_check_header(header, file_size, &layout);
    return fault == TgaHeaderFault::kNone || tga_fault_is_short_file(fault);
}

}  // namespace

const char* held_picture_name(const std::uint8_t* first, std::size_t count, std::uint64_t file_size, const std::uint8_t* tail) {
    const Signature signature = signature_of(first, count);
    if (signature.kind == SignatureKind::kPicture) return signature.name;
    if (signature.kind != SignatureKind::kNone) return nullptr;
    if (tail != nullptr && std::memcmp(tail, kTgaFooterSignature, kTgaFooterSignatureBytes) == 0) return "a TGA picture";
    return is_plainly_tga(first, count, file_size) ? "a TGA picture" : nullptr;
}

namespace {

// What an existing output holds, for the rules in output_guard.h. A
// picture is one that held_picture_name names; a preview is such a picture
// with hexpreview's mark and its check right, a prepared picture one with
// tgaprepare's; a kept file is one that signature_of names so (firmware).
// A hex load file, any other file and anything that is not a regular file
// (a device, a FIFO) hold none; an empty file holds nothing at all, and a
// header of hexpreview's is one with its mark and its check right.
enum class OutputHolds { kNothing, kNoPicture, kPicture, kPreview, kPrepared, kKeptFile, kOwnHeader };

struct Held {
    OutputHolds holds;
    const char* name;  // the kept file's, for the refusal
};

// Reads what a file holds behind its first bytes: for a mark's check.
using ReadAt = int (*)(void* from, std::uint64_t offset, std::uint8_t* bytes, std::size_t count, std::size_t* got);

// True when the bytes from mark.covers_from to file_size have the mark's
// CRC-32; window serves as the buffer.
bool check_holds(const FoundMark& mark, std::uint64_t file_size, ReadAt read_at, void* from, std::uint8_t* window) {
    if (!mark.checked) return true;
    if (read_at == nullptr || mark.covers_from > file_size) return false;
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint64_t at = mark.covers_from; at < file_size;) {
        const std::uint64_t left = file_size - at;
        std::size_t got = 0;
        const std::size_t want = left < kSignatureWindowBytes ? static_cast<std::size_t>(left) : kSignatureWindowBytes;
        if (read_at(from, at, window, want, &got) != 0 || got == 0) return false;
        crc = png_checksums().crc32(crc, window, got);
        at += got;
    }
    return (crc ^ 0xFFFFFFFFu) == mark.crc;
}

// window holds the first count bytes of a file of file_size; tail its last
// kTgaFooterSignatureBytes or null; read_at (null: not at hand) reads the
// rest, overwriting window.
Held holds_of(std::uint8_t* window, std::size_t count, std::uint64_t file_size, const std::uint8_t* tail, ReadAt read_at, void* from) {
    if (file_size == 0) return {OutputHolds::kNothing, nullptr};
    const Signature signature = signature_of(window, count);
    if (signature.kind == SignatureKind::kKeptFile) return {OutputHolds::kKeptFile, signature.name};
    const FoundMark mark = find_mark(window, count);
    // Looked for before the pictures: a header's first bytes may pass for
    // a TGA's.
    if (mark.by == MarkedBy::kHexpreviewHeader) {
        return {check_holds(mark, file_size, read_at, from, window) ? OutputHolds::kOwnHeader : OutputHolds::kNoPicture, nullptr};
    }
    if (held_picture_name(window, count, file_size, tail) == nullptr) return {OutputHolds::kNoPicture, nullptr};
    if (mark.by == MarkedBy::kNobody || !check_holds(mark, file_size, read_at, from, window)) return {OutputHolds::kPicture, nullptr};
    return {mark.by == MarkedBy::kTgaprepare ? OutputHolds::kPrepared : OutputHolds::kPreview, nullptr};
}

// The refusal line for what the output holds; empty when it may be
// written.
std::string refusal_for(const Held& held, const char* output_path, OutputKeeps keeps) {
    const OutputHolds holds = held.holds;
    if (keeps == OutputKeeps::kAllButEmptyFiles && holds != OutputHolds::kNothing) {
        return std::string("refusing to write ") + output_path +
               ": it is not empty, and a .bin carries no mark to tell hexpreview's from another's: remove it first";
    }
    if (keeps == OutputKeeps::kAllButItsOwnHeaders && holds != OutputHolds::kNothing && holds != OutputHolds::kOwnHeader) {
        return std::string("refusing to write ") + output_path + ": it holds a file that hexpreview did not write (or one changed since)";
    }
    if (keeps == OutputKeeps::kAllButEmptyFiles || keeps == OutputKeeps::kAllButItsOwnHeaders || holds == OutputHolds::kNothing ||
        holds == OutputHolds::kNoPicture || holds == OutputHolds::kOwnHeader ||
        (holds == OutputHolds::kPreview && keeps == OutputKeeps::kTheInputAndOthersPictures) ||
        (holds == OutputHolds::kPrepared && keeps == OutputKeeps::kTheInputAndUnpreparedPictures)) {
        return "";
    }
    if (holds == OutputHolds::kKeptFile) {
        const char* instead = keeps == OutputKeeps::kTheInputAndPictures         ? ", not a hex load file"
                              : keeps == OutputKeeps::kTheInputAndOthersPictures ? ", not a picture that hexpreview wrote"
                                                                                 : ", not a picture that tgaprepare wrote";
        return std::string("refusing to write ") + output_path + ": it holds " + held.name + instead;
    }
    const char* holding = keeps == OutputKeeps::kTheInputAndPictures         ? ": it holds a picture, not a hex load file"
                          : keeps == OutputKeeps::kTheInputAndOthersPictures ? ": it holds a picture that hexpreview did not write"
                                                                             : ": it holds a picture that tgaprepare did not write";
    return std::string("refusing to write ") + output_path + holding;
}

std::string open_failure_line(const char* output_path, const std::string& reason) {
    return std::string("couldn't open ") + output_path + " for writing: " + reason;
}

std::string input_refusal(const char* output_path, const OutputChecks& checks) {
    return std::string("refusing to write ") + output_path + ": it is the " + checks.input_name;
}

// The opened output, for a mark's check.
struct OpenedOutput {
    const char* path;
    OutputFile* output;
};

int read_opened(void* from, std::uint64_t offset, std::uint8_t* bytes, std::size_t count, std::size_t* got) {
    const OpenedOutput* opened = static_cast<const OpenedOutput*>(from);
    return output_read_at(opened->path, opened->output, offset, bytes, count, got);
}

int read_platform_file(void* from, std::uint64_t offset, std::uint8_t* bytes, std::size_t count, std::size_t* got) {
    return platform_read_at(*static_cast<const PlatformFile*>(from), offset, bytes, count, got);
}

// Reads the last kTgaFooterSignatureBytes of a file of size bytes into
// tail; null when the file is shorter or they cannot be read.
const std::uint8_t* read_tail(ReadAt read_at, void* from, std::uint64_t size, std::uint8_t (&tail)[kTgaFooterSignatureBytes]) {
    if (size < kTgaHeaderBytes + kTgaFooterSignatureBytes) return nullptr;
    std::size_t got = 0;
    if (read_at(from, size - kTgaFooterSignatureBytes, tail, sizeof tail, &got) != 0 || got != sizeof tail) return nullptr;
    return tail;
}

// Standard output's own file that cannot be read is written without a look
// only when it holds no more than this run's console lines: the shell opened
// it for this run (">" empties it), and one that held a file before (">>")
// may hold a picture.
bool holds_only_console_lines(const OutputFile& output, std::uint64_t size) {
    return platform_is_standard_output(output.file) && size <= console_bytes_printed();
}

// What an opened regular file of size bytes holds, against the rules;
// false with *line the refusal.
bool contents_may_be_written(const char* output_path, const OutputChecks& checks, OutputFile* output, std::uint64_t size, std::string* line) {
    std::uint8_t window[kSignatureWindowBytes] = {};
    std::size_t count = 0;
    const int error = output_read_start(output_path, output, window, sizeof window, &count);
    if (error != 0) {
        // Only an empty file is written without a look at what it holds.
        if (size == 0 || holds_only_console_lines(*output, size)) return true;
        *line = std::string("refusing to write ") + output_path + ": it cannot be read to check that it holds no picture";
        return false;
    }
    OpenedOutput opened = {output_path, output};
    std::uint8_t tail_bytes[kTgaFooterSignatureBytes];
    const std::uint8_t* tail = read_tail(read_opened, &opened, size, tail_bytes);
    *line = refusal_for(holds_of(window, count, size, tail, read_opened, &opened), output_path, checks.keeps);
    return line->empty();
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
    return contents_may_be_written(output_path, checks, output, output->size_at_open, line);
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
    if (contents_may_be_written(output_path, checks, output, size, line)) return true;
    // Standard output's own file that cannot be read has grown by this
    // run's console lines since the open, whose check let it through.
    std::uint8_t first = 0;
    std::size_t count = 0;
    if (platform_is_standard_output(output->file) && output_read_start(output_path, output, &first, 1, &count) != 0) {
        line->clear();
        return true;
    }
    output->created = false;
    return false;
}

// Looked up by name: what an output that could not be opened holds.
Held output_holds(const char* utf8_path) {
    // A device or a FIFO is never opened here: reading it could take what
    // another program is waiting for.
    PlatformFileKind kind = PlatformFileKind::kOther;
    const Held none = {OutputHolds::kNothing, nullptr};
    if (platform_path_kind(utf8_path, &kind) != 0 || kind != PlatformFileKind::kRegular) return none;
    InputFile input;
    InputRefusal refusal = InputRefusal::kCannotOpen;
    int error = 0;
    if (!input_open(utf8_path, &input, &refusal, &error)) return none;
    std::uint8_t window[kSignatureWindowBytes];
    std::size_t count = 0;
    const std::uint8_t* first = input_peek(&input, kSignatureWindowBytes, &count, &error);
    if (count > kSignatureWindowBytes) count = kSignatureWindowBytes;
    if (count > 0) std::memcpy(window, first, count);
    std::uint8_t tail_bytes[kTgaFooterSignatureBytes];
    const std::uint8_t* tail = read_tail(read_platform_file, &input.file, input.size, tail_bytes);
    const Held held = holds_of(window, count, input.size, tail, read_platform_file, &input.file);
    input_close(&input);
    return held;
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
