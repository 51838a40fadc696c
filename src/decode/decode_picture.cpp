// The dispatcher: the file's signature picks the decoder; a file without
// one is tried as a TGA, which has none.
#include "decode/decode_picture.h"

#include <cstring>

#include "decode/codecs.h"
#include "decode/decode_support.h"
#include "io/picture_signature.h"

namespace {

using Decoder = bool (*)(const std::uint8_t*, std::size_t, const DecodeRequest&, SrgbPicture*, std::string*);

bool bmp(const std::uint8_t* bytes, std::size_t size, const DecodeRequest&, SrgbPicture* out, std::string* err) {
    return decode_bmp(bytes, size, out, err);
}

struct Reader {
    const char* name;  // as signature_of names the format
    Decoder decode;
};

const Reader kReaders[] = {
    {"a PNG picture", decode_png},  {"a JPEG picture", decode_jpeg}, {"a GIF picture", decode_gif}, {"a WebP picture", decode_webp},
    {"an SVG picture", decode_svg}, {"a BMP picture", bmp},          {"an ICO icon", decode_ico},
};

// The formats read here, for the words of a refusal.
constexpr char kFormatsRead[] = "PNG, JPEG, GIF, WebP, BMP, ICO, SVG or TGA";

}  // namespace

bool decode_picture(const std::uint8_t* bytes, std::size_t size, const DecodeRequest& request, SrgbPicture* out, std::string* err) {
    const Signature signature = signature_of(bytes, size < kSignatureWindowBytes ? size : kSignatureWindowBytes);
    if (signature.kind == SignatureKind::kHexLoadFile) {
        // The usual slip: the two paths in the wrong order.
        *err = "it is a hex load file, not a picture: name the picture first and the file to write second";
        return false;
    }
    if (signature.kind == SignatureKind::kKeptFile) {
        *err = std::string("it is ") + signature.name + ", not a picture";
        return false;
    }
    if (signature.kind == SignatureKind::kPicture) {
        for (const Reader& reader : kReaders) {
            if (std::strcmp(reader.name, signature.name) == 0) return reader.decode(bytes, size, request, out, err);
        }
        *err = std::string("it is ") + signature.name + ", which this program does not read: convert it to PNG first";
        return false;
    }
    std::string tga_reason;
    bool tga_header = false;
    if (decode_tga(bytes, size, out, &tga_reason, &tga_header)) return true;
    if (tga_header) {
        *err = tga_reason;
    } else {
        // No signature, and no TGA header either: the TGA reader's words
        // tell what it found in its place.
        *err = std::string("it is not a picture that this program reads (") + kFormatsRead + "): read as a TGA, " + tga_reason;
    }
    return false;
}
