#include "formats/preview_mark.h"

#include <cstring>

#include "formats/png_format.h"
#include "formats/tga_format.h"

namespace {

bool holds_at(const std::uint8_t* bytes, std::size_t count, std::size_t offset, const void* text, std::size_t length) {
    return count >= offset + length && std::memcmp(bytes + offset, text, length) == 0;
}

// A true-colour TGA whose image ID is exactly mark.
bool has_tga_mark(const std::uint8_t* bytes, std::size_t count, const char* mark, std::size_t mark_length) {
    return count >= static_cast<std::size_t>(kTgaHeaderBytes) && bytes[kTgaIdLengthAt] == mark_length &&
           bytes[kTgaImageTypeAt] == kTgaTypeTrueColor && holds_at(bytes, count, kTgaHeaderBytes, mark, mark_length);
}

}  // namespace

bool has_preview_mark(const std::uint8_t* bytes, std::size_t count) {
    if (holds_at(bytes, count, 0, kPngSignature, kPngSignatureBytes)) {
        const std::uint8_t chunk_head[8] = {0, 0, 0, static_cast<std::uint8_t>(kPreviewPngTextLength), 't', 'E', 'X', 't'};
        return holds_at(bytes, count, kPngSignatureBytes + kPngHeaderChunkBytes, chunk_head, sizeof chunk_head) &&
               holds_at(bytes, count, kPngSignatureBytes + kPngHeaderChunkBytes + sizeof chunk_head, kPreviewPngText, kPreviewPngTextLength);
    }
    return has_tga_mark(bytes, count, kPreviewMark, kPreviewMarkLength);
}

bool has_prepare_mark(const std::uint8_t* bytes, std::size_t count) {
    return has_tga_mark(bytes, count, kPrepareMark, kPrepareMarkLength);
}
