#include "kernels/record_kernels.h"

#include <cstring>

#include "formats/hex_format.h"
#include "formats/packed_pixel.h"
#include "kernels/cpu_features.h"
#include "kernels/x86_vectors.h"
#include "pixel_buffer.h"

namespace {

// For each byte value, the text " XX" (padded to 4 bytes for alignment).
struct SpacedHexTable {
    char entries[256][4];
};

SpacedHexTable make_spaced_hex_table() {
    SpacedHexTable table{};
    for (int value = 0; value < 256; ++value) {
        table.entries[value][0] = ' ';
        table.entries[value][1] = kHexDigits[value >> 4];
        table.entries[value][2] = kHexDigits[value & 0xF];
    }
    return table;
}

const SpacedHexTable g_spaced_hex = make_spaced_hex_table();

void format_record_data_portable(const std::uint8_t* pixels, char* out) {
    for (int i = 0; i < kRecordDataBytes; ++i, pixels += kBytesPerPixel) {
        std::memcpy(out + 3 * i, g_spaced_hex.entries[pack_pixel(pixels[0], pixels[1], pixels[2])], 3);
    }
}

std::size_t take_exact_records_portable(const char* text, std::size_t count, std::uint32_t first_address, std::uint8_t* out) {
    for (std::size_t taken = 0; taken < count; ++taken, text += kRecordLineLength, out += kRecordDataBytes) {
        char head[kRecordHeadLength];
        format_record_head(head, first_address + static_cast<std::uint32_t>(taken) * kRecordDataBytes);
        unsigned wrong =
            std::memcmp(text, head, kRecordHeadLength) != 0 || std::memcmp(text + kRecordTextLength, kRecordLineEnd, kRecordLineEndLength) != 0;
        wrong |= take_record_fields(text + kRecordHeadLength, out);
        if (wrong != 0) return taken;
    }
    return count;
}

#if TGAHEX_X86_KERNELS

// The vector versions hold a record's bytes in one 16-byte register: its
// pixels packed into it to be formatted, its digits gathered into it when
// read. Records of another size need versions of their own.
constexpr int kVectorBytes = 16;
static_assert(kRecordDataBytes == kVectorBytes,
              "the SSSE3 record formatter and the SSSE3 and AVX2 record readers (record_kernels.cpp) assume records of 16 bytes");

// The data fields of a record, " XX" for each byte.
constexpr int kFieldsLength = 3 * kRecordDataBytes;

// Half a record's bytes, whose digit pairs fill one register.
constexpr int kHalfRecord = kRecordDataBytes / 2;

// Shuffle controls that spread the record's pairs of hex digits over its
// fields, " HL" for each byte: output character k belongs to byte k / 3 and
// is a space (index -128 selects zero, then a space is or-ed in), the high
// digit or the low digit. Digits of the first half of the bytes come from
// one register, of the second half from another.
constexpr int kFieldParts = kFieldsLength / kVectorBytes;
static_assert(kFieldParts * kVectorBytes == kFieldsLength, "the SSSE3 record formatter writes the fields in whole 16-byte stores");

struct RecordShuffles {
    alignas(16) signed char from_low[kFieldParts][kVectorBytes];   // digits of the first half
    alignas(16) signed char from_high[kFieldParts][kVectorBytes];  // digits of the second half
    alignas(16) signed char spaces[kFieldParts][kVectorBytes];
};

constexpr RecordShuffles make_record_shuffles() {
    RecordShuffles shuffles{};
    for (int k = 0; k < kFieldsLength; ++k) {
        const int byte = k / 3;
        const int part = k % 3;  // 0 space, 1 high digit, 2 low digit
        const int digit = 2 * (byte % kHalfRecord) + part - 1;
        signed char* from_low = &shuffles.from_low[k / kVectorBytes][k % kVectorBytes];
        signed char* from_high = &shuffles.from_high[k / kVectorBytes][k % kVectorBytes];
        *from_low = static_cast<signed char>(part != 0 && byte < kHalfRecord ? digit : -128);
        *from_high = static_cast<signed char>(part != 0 && byte >= kHalfRecord ? digit : -128);
        shuffles.spaces[k / kVectorBytes][k % kVectorBytes] = static_cast<signed char>(part == 0 ? ' ' : 0);
    }
    return shuffles;
}

constexpr RecordShuffles kRecordShuffles = make_record_shuffles();

// One pixel a 32-bit lane, blue | green << 8 | red << 16 | alpha << 24,
// packed to 3-2-3 in place.
__m128i pack_lanes(__m128i lanes) {
    const __m128i red = _mm_and_si128(_mm_srli_epi32(lanes, 16), _mm_set1_epi32(0xE0));
    const __m128i green = _mm_and_si128(_mm_srli_epi32(lanes, 11), _mm_set1_epi32(0x18));
    const __m128i blue = _mm_and_si128(_mm_srli_epi32(lanes, 5), _mm_set1_epi32(0x07));
    return _mm_or_si128(_mm_or_si128(red, green), blue);
}

TGAHEX_SSSE3_FUNCTION __m128i hex_digits_vector() {
    return _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
}

TGAHEX_SSSE3_FUNCTION void format_record_data_ssse3(const std::uint8_t* pixels, char* out) {
    static_assert(kVectorBytes / kBytesPerPixel == 4, "the SSSE3 record formatter packs four registers of four pixels");
    const __m128i* lanes = reinterpret_cast<const __m128i*>(pixels);
    const __m128i low = _mm_packs_epi32(pack_lanes(_mm_loadu_si128(lanes)), pack_lanes(_mm_loadu_si128(lanes + 1)));
    const __m128i high = _mm_packs_epi32(pack_lanes(_mm_loadu_si128(lanes + 2)), pack_lanes(_mm_loadu_si128(lanes + 3)));
    const __m128i packed = _mm_packus_epi16(low, high);

    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i high_digits = _mm_shuffle_epi8(hex_digits_vector(), _mm_and_si128(_mm_srli_epi16(packed, 4), nibble));
    const __m128i low_digits = _mm_shuffle_epi8(hex_digits_vector(), _mm_and_si128(packed, nibble));
    const __m128i first_pairs = _mm_unpacklo_epi8(high_digits, low_digits);   // the first half's bytes
    const __m128i second_pairs = _mm_unpackhi_epi8(high_digits, low_digits);  // the second half's

    for (int part = 0; part < kFieldParts; ++part) {
        const __m128i text = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(first_pairs, load_aligned(kRecordShuffles.from_low[part])),
                                                       _mm_shuffle_epi8(second_pairs, load_aligned(kRecordShuffles.from_high[part]))),
                                          load_aligned(kRecordShuffles.spaces[part]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + kVectorBytes * part), text);
    }
}

// Reading a record with vectors. The line is taken as four 16-byte pieces,
// at 0, 16, 32 and 16 before its end (the last two overlap), so that nothing
// past the record is read. In each piece a character is either one of the
// data digits, which must be a digit, or must equal the character the writer
// puts there; the address is part of the latter, worked out for each record
// into the first piece. Each data byte's two digits both lie in one piece.
constexpr int kPieces = 4;
constexpr int kPieceAt[kPieces] = {0, kVectorBytes, 2 * kVectorBytes, kRecordLineLength - kVectorBytes};
static_assert(kRecordLineLength > (kPieces - 1) * kVectorBytes && kRecordLineLength <= kPieces * kVectorBytes,
              "the SSSE3 and AVX2 record readers cover a line with four 16-byte pieces");
static_assert(kRecordHeadLength <= kVectorBytes, "the SSSE3 and AVX2 record readers check the address within the first 16-byte piece");

// Where data byte i's high digit is.
constexpr int data_digit_at(int i) {
    return kRecordHeadLength + 3 * i + 1;
}

constexpr bool piece_holds_byte(int p, int i) {
    return kPieceAt[p] <= data_digit_at(i) && data_digit_at(i) + 1 < kPieceAt[p] + kVectorBytes;
}

// The last piece that holds both of data byte i's digits, or -1.
constexpr int piece_of(int i) {
    int piece = -1;
    for (int p = 0; p < kPieces; ++p) {
        if (piece_holds_byte(p, i)) piece = p;
    }
    return piece;
}

constexpr bool every_byte_in_one_piece() {
    for (int i = 0; i < kRecordDataBytes; ++i) {
        if (piece_of(i) < 0) return false;
    }
    return true;
}

static_assert(every_byte_in_one_piece(), "the SSSE3 and AVX2 record readers find both digits of each data byte in one 16-byte piece");

struct RecordReading {
    alignas(16) signed char is_digit[kPieces][kVectorBytes];      // -1 where a data digit is
    alignas(16) char text[kPieces][kVectorBytes];                 // the fixed characters, 0 at digits and at the address
    alignas(16) signed char first_pairs[kPieces][kVectorBytes];   // from each piece: the first half's digits in pairs, high first
    alignas(16) signed char second_pairs[kPieces][kVectorBytes];  // the same for the second half
    alignas(16) signed char address_bytes[kVectorBytes];          // which byte of the address each of its digits shows
    alignas(16) signed char address_high[kVectorBytes];           // -1 where the digit is the byte's high nibble
    alignas(16) signed char not_address[kVectorBytes];            // -128 outside the address
};

// The pieces' fixed characters and where their digits are and go.
constexpr void make_piece_tables(RecordReading* r) {
    char line[kRecordLineLength] = {};
    for (int k = 0; k < kRecordMarkAndCountLength; ++k) line[k] = kRecordMarkAndCount[k];
    for (int i = 0; i < kRecordDataBytes; ++i) line[kRecordHeadLength + 3 * i] = ' ';
    for (int k = 0; k < kRecordLineEndLength; ++k) line[kRecordTextLength + k] = kRecordLineEnd[k];
    for (int p = 0; p < kPieces; ++p) {
        for (int k = 0; k < kVectorBytes; ++k) {
            const int at = kPieceAt[p] + k;
            const bool digit = at >= kRecordHeadLength && at < kRecordTextLength && (at - kRecordHeadLength) % 3 != 0;
            r->is_digit[p][k] = static_cast<signed char>(digit ? -1 : 0);
            r->text[p][k] = digit ? '\0' : line[at];
            r->first_pairs[p][k] = -128;
            r->second_pairs[p][k] = -128;
        }
        for (int i = 0; i < kRecordDataBytes; ++i) {
            if (piece_of(i) != p) continue;
            signed char* pairs = i < kHalfRecord ? r->first_pairs[p] : r->second_pairs[p];
            pairs[2 * (i % kHalfRecord)] = static_cast<signed char>(data_digit_at(i) - kPieceAt[p]);
            pairs[2 * (i % kHalfRecord) + 1] = static_cast<signed char>(data_digit_at(i) + 1 - kPieceAt[p]);
        }
    }
}

constexpr RecordReading make_record_reading() {
    RecordReading r{};
    make_piece_tables(&r);
    for (int k = 0; k < kVectorBytes; ++k) {
        const int digit = k - kRecordMarkAndCountLength;  // 0 for the address's most significant digit
        const bool address = digit >= 0 && digit < kRecordAddressDigits;
        r.address_bytes[k] = static_cast<signed char>(address ? kRecordAddressDigits / 2 - 1 - digit / 2 : -128);
        r.address_high[k] = static_cast<signed char>(address && digit % 2 == 0 ? -1 : 0);
        r.not_address[k] = static_cast<signed char>(address ? 0 : -128);
    }
    return r;
}

constexpr RecordReading kRecordReading = make_record_reading();

TGAHEX_SSSE3_FUNCTION __m128i hex_digits_of_address(std::uint32_t address) {
    const __m128i spread = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(address)), load_aligned(kRecordReading.address_bytes));
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(spread, 4), nibble);
    const __m128i low = _mm_and_si128(spread, nibble);
    const __m128i is_high = load_aligned(kRecordReading.address_high);
    const __m128i nibbles =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(is_high, high), _mm_andnot_si128(is_high, low)), load_aligned(kRecordReading.not_address));
    return _mm_shuffle_epi8(hex_digits_vector(), nibbles);
}

// One piece: its digits' values in *nibbles, and -1 in each byte that is as
// it must be.
TGAHEX_SSSE3_FUNCTION __m128i check_piece(__m128i piece, __m128i text, __m128i is_digit, __m128i* nibbles) {
    const __m128i from_zero = _mm_sub_epi8(piece, _mm_set1_epi8('0'));
    const __m128i from_a = _mm_sub_epi8(piece, _mm_set1_epi8('A'));
    const __m128i decimal = _mm_cmpeq_epi8(_mm_min_epu8(from_zero, _mm_set1_epi8(9)), from_zero);
    const __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(from_a, _mm_set1_epi8(5)), from_a);
    *nibbles = _mm_sub_epi8(from_zero, _mm_and_si128(letter, _mm_set1_epi8(7)));
    const __m128i digit_right = _mm_and_si128(is_digit, _mm_or_si128(decimal, letter));
    return _mm_or_si128(digit_right, _mm_andnot_si128(is_digit, _mm_cmpeq_epi8(piece, text)));
}

// One record: true when it is exact, its bytes then in *bytes.
TGAHEX_SSSE3_FUNCTION bool take_one_record(const char* line, std::uint32_t address, __m128i* bytes) {
    const RecordReading& r = kRecordReading;
    __m128i nibbles[kPieces];
    __m128i right = _mm_set1_epi8(-1);
    for (int p = 0; p < kPieces; ++p) {
        __m128i text = load_aligned(r.text[p]);
        if (p == 0) text = _mm_or_si128(text, hex_digits_of_address(address));
        const __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + kPieceAt[p]));
        right = _mm_and_si128(right, check_piece(piece, text, load_aligned(r.is_digit[p]), &nibbles[p]));
    }
    __m128i first = _mm_setzero_si128();
    __m128i second = _mm_setzero_si128();
    for (int p = 0; p < kPieces; ++p) {
        first = _mm_or_si128(first, _mm_shuffle_epi8(nibbles[p], load_aligned(r.first_pairs[p])));
        second = _mm_or_si128(second, _mm_shuffle_epi8(nibbles[p], load_aligned(r.second_pairs[p])));
    }
    // High digit x 16 + low digit, for each pair.
    const __m128i weights = _mm_set1_epi16(0x0110);
    *bytes = _mm_packus_epi16(_mm_maddubs_epi16(first, weights), _mm_maddubs_epi16(second, weights));
    return _mm_movemask_epi8(right) == 0xFFFF;
}

TGAHEX_SSSE3_FUNCTION std::size_t take_exact_records_ssse3(const char* text, std::size_t count, std::uint32_t first_address, std::uint8_t* out) {
    for (std::size_t taken = 0; taken < count; ++taken) {
        __m128i bytes;
        if (!take_one_record(text + taken * kRecordLineLength, first_address + static_cast<std::uint32_t>(taken) * kRecordDataBytes, &bytes))
            return taken;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + taken * kRecordDataBytes), bytes);
    }
    return count;
}

TGAHEX_AVX2_FUNCTION __m256i load_both(const void* bytes) {
    return _mm256_broadcastsi128_si256(load_aligned(bytes));
}

// One record's 16-byte piece p in the low half, the next record's in the
// high half.
TGAHEX_AVX2_FUNCTION __m256i load_pieces(const char* line, int p) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + kPieceAt[p]));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + kRecordLineLength + kPieceAt[p]));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
}

// Two records a step, one in each 128-bit half, with the same steps as the
// SSSE3 version; a pair that is not both exact is left to that version.
TGAHEX_AVX2_FUNCTION std::size_t take_exact_records_avx2(const char* text, std::size_t count, std::uint32_t first_address, std::uint8_t* out) {
    const RecordReading& r = kRecordReading;
    const __m256i zero_digit = _mm256_set1_epi8('0');
    const __m256i a_digit = _mm256_set1_epi8('A');
    const __m256i nine = _mm256_set1_epi8(9);
    const __m256i five = _mm256_set1_epi8(5);
    const __m256i seven = _mm256_set1_epi8(7);
    const __m256i weights = _mm256_set1_epi16(0x0110);
    std::size_t taken = 0;
    for (; taken + 2 <= count; taken += 2) {
        const char* line = text + taken * kRecordLineLength;
        const std::uint32_t address = first_address + static_cast<std::uint32_t>(taken) * kRecordDataBytes;
        const __m256i address_text =
            _mm256_inserti128_si256(_mm256_castsi128_si256(hex_digits_of_address(address)), hex_digits_of_address(address + kRecordDataBytes), 1);
        __m256i right = _mm256_set1_epi8(-1);
        __m256i first = _mm256_setzero_si256();
        __m256i second = _mm256_setzero_si256();
        for (int p = 0; p < kPieces; ++p) {
            const __m256i piece = load_pieces(line, p);
            __m256i expected = load_both(r.text[p]);
            if (p == 0) expected = _mm256_or_si256(expected, address_text);
            const __m256i is_digit = load_both(r.is_digit[p]);
            const __m256i from_zero = _mm256_sub_epi8(piece, zero_digit);
            const __m256i from_a = _mm256_sub_epi8(piece, a_digit);
            const __m256i decimal = _mm256_cmpeq_epi8(_mm256_min_epu8(from_zero, nine), from_zero);
            const __m256i letter = _mm256_cmpeq_epi8(_mm256_min_epu8(from_a, five), from_a);
            const __m256i nibbles = _mm256_sub_epi8(from_zero, _mm256_and_si256(letter, seven));
            const __m256i digit_right = _mm256_and_si256(is_digit, _mm256_or_si256(decimal, letter));
            right = _mm256_and_si256(right, _mm256_or_si256(digit_right, _mm256_andnot_si256(is_digit, _mm256_cmpeq_epi8(piece, expected))));
            first = _mm256_or_si256(first, _mm256_shuffle_epi8(nibbles, load_both(r.first_pairs[p])));
            second = _mm256_or_si256(second, _mm256_shuffle_epi8(nibbles, load_both(r.second_pairs[p])));
        }
        if (_mm256_movemask_epi8(right) != -1) break;
        const __m256i bytes = _mm256_packus_epi16(_mm256_maddubs_epi16(first, weights), _mm256_maddubs_epi16(second, weights));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + taken * kRecordDataBytes), bytes);
    }
    return taken + take_exact_records_ssse3(text + taken * kRecordLineLength, count - taken,
                                            first_address + static_cast<std::uint32_t>(taken) * kRecordDataBytes, out + taken * kRecordDataBytes);
}

#endif

const RecordKernels kVersions[] = {
    {"portable", 0, format_record_data_portable, take_exact_records_portable},
#if TGAHEX_X86_KERNELS
    {"ssse3", kCpuSsse3, format_record_data_ssse3, take_exact_records_ssse3},
    {"avx2", kCpuSsse3 | kCpuAvx2, format_record_data_ssse3, take_exact_records_avx2},
#endif
};

}  // namespace

const RecordKernels* record_kernel_versions(std::size_t* count) {
    *count = sizeof kVersions / sizeof kVersions[0];
    return kVersions;
}

const RecordKernels& record_kernels() {
    static const RecordKernels& fastest = fastest_kernels(kVersions);
    return fastest;
}
