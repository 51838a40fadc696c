/*
 * Judges by its contents whether an existing output file may be replaced, and turns a failed open
 * or finish into one console line. output_may_be_written has to run before output_guard_open,
 * because opening empties an existing regular file and nothing would be left to judge. The verdict
 * rests on the file's size and its first kSignatureWindowBytes, which output_holds copies out
 * before picture_name and has_preview_mark look at them.
 */
#include "output_guard.h"

#include <cstring>

#include "input_file.h"
#include "picture_signature.h"
#include "platform.h"
#include "preview_mark.h"
#include "tga_image.h"

const char* picture_name(const std::uint8_t* first, std::size_t count, std::uint64_t file_size) {
    const Signature signature = signature_of(first, count);
    if (signature.kind == SignatureKind::kPicture) return signature.name;
    // Too few bytes for a TGA header means no TGA, and the test also keeps the memcpy below within
    // the count bytes given.
    if (count < static_cast<std::size_t>(kTgaHeaderBytes)) return nullptr;
    std::uint8_t header[kTgaHeaderBytes];
    std::memcpy(header, first, sizeof header);
    return tga_header_accepted(header, file_size) ? "a TGA picture" : nullptr;
}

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
    // The peek may hand back more than was asked for; the cap keeps the copy within window.
    if (count > kSignatureWindowBytes) count = kSignatureWindowBytes;
    std::uint8_t window[kSignatureWindowBytes] = {};
    if (count > 0) std::memcpy(window, first, count);
    // The size is taken, and the bytes are copied, before input_close, so that nothing below
    // depends on the closed input.
    const std::uint64_t file_size = input.size;
    input_close(&input);
    if (picture_name(window, count, file_size) == nullptr) return OutputHolds::kNoPicture;
    return has_preview_mark(window, count) ? OutputHolds::kPreview : OutputHolds::kPicture;
}

bool output_may_be_written(const char* input_path, const char* output_path, const char* input_name, OutputKeeps keeps, std::string* line) {
    // Tested before any contents, so the input is refused as output whatever it holds.
    if (platform_same_file(input_path, output_path)) {
        *line = std::string("refusing to write ") + output_path + ": it is the " + input_name;
        return false;
    }
    const OutputHolds holds = output_holds(output_path);
    // No picture passes under either rule, a preview only under kTheInputAndOthersPictures, and
    // any other picture under neither.
    if (holds == OutputHolds::kNoPicture || (holds == OutputHolds::kPreview && keeps == OutputKeeps::kTheInputAndOthersPictures)) return true;
    *line = std::string("refusing to write ") + output_path +
            (keeps == OutputKeeps::kTheInputAndPictures ? ": it holds a picture, not a hex load file"
                                                        : ": it holds a picture that hexpreview did not write");
    return false;
}

bool output_guard_open(const char* output_path, OutputFile* output, std::string* line) {
    std::string reason;
    if (output_open(output_path, output, &reason)) return true;
    *line = std::string("couldn't open ") + output_path + " for writing: " + reason;
    return false;
}

bool output_guard_finish(OutputFile* output, const char* output_path, std::string* line) {
    std::string reason;
    if (output_finish(output, &reason)) return true;
    line->clear();
    if (!output->is_standard_output) *line = std::string("couldn't write ") + output_path + ": " + reason;
    return false;
}
