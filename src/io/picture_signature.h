// Telling a TGA from the files that users give in its place: other picture
// formats, and hex load files.
//
// TGA has no signature, so a file is a TGA exactly when the loader reads it;
// only once the loader has refused a file are its first bytes looked at, to
// say what it is instead. The signatures, from the file's first byte:
//
//   PNG          89 'P' 'N' 'G' 0D 0A 1A 0A
//   JPEG         FF D8 FF
//   GIF          "GIF87a" or "GIF89a"
//   BMP          "BM", then at offset 14 a DIB header size of 12, 40, 52,
//                56, 64, 108 or 124
//   TIFF         "II" 2A 00 or "MM" 00 2A (BigTIFF: 2B in place of 2A)
//   WebP         "RIFF", four size bytes, "WEBP"
//   QOI          "qoif"
//   PSD          "8BPS"
//   ICO          00 00 01 00, a number of images above 0, and a first
//                directory entry with reserved byte 0, 0 or 1 planes and its
//                data behind the directory
//   HEIF, AVIF   four size bytes, "ftyp", then a brand: "heic", "heix",
//                "mif1", "msf1" (HEIF) or "avif", "avis" (AVIF)
//   netpbm       'P' and a digit 1-7, then white space: 1 and 4 PBM,
//                2 and 5 PGM, 3 and 6 PPM, 7 PAM
//   DDS          "DDS "
//   OpenEXR      76 2F 31 01
//   FITS         "SIMPLE  ="
//   Radiance     "#?RADIANCE" or "#?RGBE"
//   JPEG 2000    the box 00 00 00 0C "jP  " 0D 0A 87 0A, or a bare
//                codestream's FF 4F FF 51
//   MIFF         "id=ImageMagick"
//   PCX          0A, version 0 or 2-5, encoding 1, 1, 2, 4 or 8 bits
//   Sun raster   59 A6 6A 95
//   SGI          01 DA, storage 0 or 1, 1 or 2 bytes a channel
//   XBM          "#define " and a name ending "_width" on the first line
//   XPM          "/* XPM */" or "! XPM2"
//   SVG, XML     after an optional UTF-8 byte order mark and white space,
//                a tag ("<" and a letter, "?" or "!"); read past
//                declarations, comments and a DOCTYPE to the first
//                element: SVG when it is <svg>, else XML text when the
//                file begins "<?xml" or the window ends first
//   hex load     "+ 10 " and eight upper-case hex digits (see hex_format.h)
//
// and the files that users keep under the names of hex load files, which no
// program here writes over:
//
//   Intel HEX    ":" and an even number of hex digits, at least ten, to
//                the line's end, of record type 00 to 05
//   S-record     "S", a type digit 0-9 other than 4, then a byte count and
//                exactly that many bytes in hex digits to the line's end
//   ELF          7F "ELF"
//
// None of these begins a TGA that the loader reads: in all but ICO, HEIF
// and JPEG 2000's box the second byte is above 1, which no colour map type
// is (a PCX's version 0 comes with image type 1, which needs a map), an
// ICO's header is a colour-mapped image without a map, and a HEIF's and a
// JPEG 2000 box's have image type 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "io/input_file.h"

// How many of a file's first bytes are looked at: room for an XML
// declaration, long comments and a DOCTYPE before an SVG's first element,
// and still a small read (a whole SVG seldom needs less).
constexpr std::size_t kSignatureWindowBytes = std::size_t{64} << 10;

enum class SignatureKind { kNone, kPicture, kHexLoadFile, kKeptFile };

struct Signature {
    SignatureKind kind;
    const char* name;  // "a PNG picture", "a hex load file", "an ELF file"; null for kNone
};

// What the first count bytes of a file show.
Signature signature_of(const std::uint8_t* bytes, std::size_t count);

// For a file that the loader refused: when its first bytes show another
// format, sets *reason to a line that names it and says what to do instead,
// and returns true. read_so_far holds the count bytes already read from the
// file's start; the rest of the window is looked at from the input's read
// position, which must be just behind them.
bool signature_refusal_reason(InputFile* input, const std::uint8_t* read_so_far, std::size_t count, std::string* reason);
