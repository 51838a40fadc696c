// The hex load file format.
//
// The hex load file describes a byte-addressed memory in which byte n holds
// pixel n of the picture, counted row by row from the top-left pixel. Each
// pixel is one byte of 3-2-3 colour (packed_pixel.h).
//
// The file is a sequence of records in address order, one per line, with no
// header, end record or trailing text; an empty picture gives an empty file.
// A record is 61 characters and a carriage return and line feed:
//
//   + 10 00000010 E0 18 07 FF 00 94 ... (16 bytes in all)
//   | |  |        '-- 16 data bytes, each a space and 2 upper-case hex digits
//   | |  '-- address of the first byte, 8 upper-case hex digits
//   | '-- byte count, always 10 (hex for 16)
//   '-- record mark
#pragma once

#include <cstdint>
#include <cstring>

// The data bytes, and so the pixels, in one record.
constexpr int kRecordDataBytes = 16;

// Upper case, as the records are written and read.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Every record starts with the mark and the byte count (two hex digits),
// then the address.
static_assert(kRecordDataBytes > 0 && kRecordDataBytes <= 0xFF, "a record's byte count is two hex digits");
constexpr char kRecordMarkAndCount[] = {'+', ' ', kHexDigits[kRecordDataBytes >> 4], kHexDigits[kRecordDataBytes & 0xF], ' ', '\0'};
constexpr int kRecordMarkAndCountLength = 5;
constexpr int kRecordAddressDigits = 8;
constexpr int kRecordHeadLength = kRecordMarkAndCountLength + kRecordAddressDigits;
// The head, then " XX" for each data byte.
constexpr int kRecordTextLength = kRecordHeadLength + 3 * kRecordDataBytes;
// Carriage return and line feed on every system, so that the file's bytes do
// not depend on where it was written.
constexpr char kRecordLineEnd[] = "\r\n";
constexpr int kRecordLineEndLength = 2;
constexpr int kRecordLineLength = kRecordTextLength + kRecordLineEndLength;

// Puts the mark, the count and address's eight digits at out; returns the
// end of the head.
inline char* format_record_head(char* out, std::uint32_t address) {
    std::memcpy(out, kRecordMarkAndCount, kRecordMarkAndCountLength);
    for (int i = 0; i < kRecordAddressDigits; ++i) {
        out[kRecordHeadLength - 1 - i] = kHexDigits[(address >> (4 * i)) & 0xF];
    }
    return out + kRecordHeadLength;
}

// True for the digits that the records are written with (lower case is
// not what the writer writes).
constexpr bool is_record_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Every byte's value as a record digit, looked up rather than worked out:
// 0 to 15, or 0x100 for a byte that is no such digit.
struct RecordDigitValues {
    std::uint16_t of[256];
};

constexpr RecordDigitValues make_record_digit_values() {
    RecordDigitValues values{};
    for (int c = 0; c < 256; ++c) {
        const char digit = static_cast<char>(c);
        values.of[c] = static_cast<std::uint16_t>(!is_record_hex_digit(digit) ? 0x100 : digit <= '9' ? c - '0' : c - 'A' + 10);
    }
    return values;
}

inline constexpr RecordDigitValues kRecordDigitValues = make_record_digit_values();

// Takes a record's data fields (" XX" each, from just behind its head)
// into out, checked without a branch: non-zero when any field is not a
// space and two digits, for a fault leaves a bit outside the low nibbles.
inline unsigned take_record_fields(const char* fields, std::uint8_t* out) {
    unsigned wrong = 0;
    for (int i = 0; i < kRecordDataBytes; ++i) {
        const unsigned char* field = reinterpret_cast<const unsigned char*>(fields) + 3 * i;
        const unsigned high = kRecordDigitValues.of[field[1]];
        const unsigned low = kRecordDigitValues.of[field[2]];
        wrong |= (high | low) & ~0xFu;
        wrong |= field[0] ^ static_cast<unsigned>(' ');
        out[i] = static_cast<std::uint8_t>((high << 4) | (low & 0xFu));
    }
    return wrong;
}
