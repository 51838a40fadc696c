// ICO (and CUR) files: a directory of images, each a PNG or a DIB. The
// image asked for, or else the largest (by area, then by depth).
#include <cstring>

#include "decode/codecs.h"
#include "decode/decode_support.h"
#include "formats/little_endian.h"
#include "formats/png_format.h"
#include "io/failure_reason.h"

namespace {

constexpr std::size_t kDirectoryBytes = 6;
constexpr std::size_t kEntryBytes = 16;

// What the directory claims about an image; offset and length are unchecked until one is chosen.
struct Entry {
    int area;
    int bits;
    std::uint32_t bytes;
    std::uint32_t offset;
};

// The caller must have checked that the whole directory is present.
Entry entry_at(const std::uint8_t* bytes, int index) {
    const std::uint8_t* e = bytes + kDirectoryBytes + kEntryBytes * static_cast<std::size_t>(index);
    // A side of 0 stands for 256.
    const int width = e[0] == 0 ? 256 : e[0];
    const int height = e[1] == 0 ? 256 : e[1];
    return Entry{width * height, read_le16(e + 6), read_le32(e + 8), read_le32(e + 12)};
}

}  // namespace

bool decode_ico(const std::uint8_t* bytes, std::size_t size, const DecodeRequest& request, SrgbPicture* out, std::string* err) {
    if (size < kDirectoryBytes) {
        *err = kCutShort;
        return false;
    }
    const int images = read_le16(bytes + 4);
    if (images == 0) {
        set_damaged(err, "its directory holds no images");
        return false;
    }
    // Cannot wrap, since the size is at least 6 by now. Two images need 32 bytes after the header.
    if (size - kDirectoryBytes < kEntryBytes * static_cast<std::size_t>(images)) {
        *err = kCutShort;
        return false;
    }
    if (request.frame >= images) {
        set_reason(err, "it has %d image%s, numbered from 0: there is no image %d", images, images == 1 ? "" : "s", request.frame);
        return false;
    }
    int chosen = request.frame >= 0 ? request.frame : 0;
    // Runs only when no image was asked for. A 48 by 48 image at 4 bits beats a 32 by 32 one at 32
    // bits, as area goes first; on a full tie the earlier entry stays.
    for (int i = 1; i < images && request.frame < 0; ++i) {
        const Entry best = entry_at(bytes, chosen);
        const Entry entry = entry_at(bytes, i);
        if (entry.area > best.area || (entry.area == best.area && entry.bits > best.bits)) chosen = i;
    }
    const Entry entry = entry_at(bytes, chosen);
    // The offset is tested first, so that the subtraction after it cannot wrap.
    if (entry.offset > size || size - entry.offset < entry.bytes) {
        *err = kCutShort;
        return false;
    }
    const std::uint8_t* image = bytes + entry.offset;
    // The image's own first bytes decide its kind, as the directory entry does not tell; the
    // length test keeps the comparison inside the image.
    if (entry.bytes >= kPngSignatureBytes && std::memcmp(image, kPngSignature, kPngSignatureBytes) == 0) {
        return decode_png(image, entry.bytes, request, out, err);
    }
    return decode_dib(image, entry.bytes, 0, 0, true, out, err);
}
