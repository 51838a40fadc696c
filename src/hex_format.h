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

// The data bytes, and so the pixels, in one record.
constexpr int kRecordDataBytes = 16;

// Upper case, as the records are written and read.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Every record starts with the mark and the byte count, then the address.
constexpr char kRecordMarkAndCount[] = "+ 10 ";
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

// True for the digits that the records are written with.
constexpr bool is_record_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}
