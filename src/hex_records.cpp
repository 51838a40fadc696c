#include "hex_records.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/failure_reason.h"
#include "kernels/record_kernels.h"

namespace {

// Records are formatted into a block this large and written in one call.
constexpr int kRecordsPerBlock = 4096;
char g_block[kRecordsPerBlock * kRecordLineLength];

// Formats the record of the pixels starting at address; returns its end.
char* format_record(const RecordKernels& kernels, char* out, const std::uint8_t* pixels, std::uint32_t address) {
    kernels.format_data(pixels, format_record_head(out, address));
    std::memcpy(out + kRecordTextLength, kRecordLineEnd, kRecordLineEndLength);
    return out + kRecordLineLength;
}

}  // namespace

void write_hex_records(OutputFile* output, const std::uint8_t* pixels, int width, int height) {
    if (width <= 0 || height <= 0) return;
    output_keep_whole(output, 0, kRecordLineLength);
    const RecordKernels& kernels = record_kernels();
    const std::uint64_t pixel_count = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    const std::uint64_t record_count = pixel_count / kRecordDataBytes;
    // Addresses fit their eight digits: a TGA has fewer than 2^30 pixels.
    std::uint32_t address = 0;
    std::uint64_t record = 0;
    while (record < record_count && output->error == 0) {
        std::uint64_t in_block = record_count - record;
        if (in_block > kRecordsPerBlock) in_block = kRecordsPerBlock;
        char* out = g_block;
        for (std::uint64_t i = 0; i < in_block; ++i) {
            out = format_record(kernels, out, pixels + std::uint64_t{address} * kBytesPerPixel, address);
            address += kRecordDataBytes;
        }
        output_write(output, g_block, static_cast<std::size_t>(out - g_block));
        record += in_block;
    }
}

// ---------------------------------------------------------------------------
// Reading records back.

namespace {

// A reason's words after its line number; the longest, a read error's,
// are well within this.
constexpr std::size_t kLineReasonRoom = 200;

// Sets *reason to "line N: " and the printf-style text.
#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
void set_line_reason(std::string* reason, std::uint64_t line_number, const char* format, ...) {
    char text[kLineReasonRoom];
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    set_reason(reason, "line %llu: %s", static_cast<unsigned long long>(line_number), text);
}

// A record digit's value, or -1.
int hex_value(char c) {
    const unsigned value = kRecordDigitValues.of[static_cast<unsigned char>(c)];
    return value > 0xF ? -1 : static_cast<int>(value);
}

// Checks one record of kRecordTextLength characters ended by a bare LF,
// without naming a fault: true when it is otherwise exactly as
// write_hex_records writes it for address, its bytes then in out. One ended
// by CR LF is the record kernel's to check.
bool take_bare_line_feed_record(const char* line, std::uint32_t address, std::uint8_t* out) {
    char head[kRecordHeadLength];
    format_record_head(head, address);
    unsigned wrong = line[kRecordTextLength] != '\n' || std::memcmp(line, head, kRecordHeadLength) != 0 ? 1u : 0u;
    wrong |= take_record_fields(line + kRecordHeadLength, out);
    return wrong == 0;
}

// Takes, in large blocks, the records at the read position that are exactly
// as write_hex_records writes them and next in sequence, records having
// been taken before; returns how many. Runs of records ended by CR LF go to
// the record kernel (record_kernels.h), one ended by a bare LF is checked here.
// It stops short of anything else, which the line-by-line reader then takes
// or names, and of the end of the file.
std::uint64_t take_records_in_blocks(InputFile* input, std::uint64_t records, std::uint64_t most_records, std::uint8_t* bytes) {
    constexpr std::uint64_t kAddresses = std::uint64_t{1} << 32;
    const RecordKernels& kernels = record_kernels();
    std::uint64_t taken = 0;
    for (;;) {
        std::size_t held = 0;
        int error = 0;
        const char* text = reinterpret_cast<const char*>(input_peek(input, kInputBlockBytes, &held, &error));
        std::size_t position = 0;
        bool stopped = false;
        while (held - position >= static_cast<std::size_t>(kRecordLineLength)) {
            const std::uint64_t record = records + taken;
            const std::uint64_t address = record * kRecordDataBytes;
            if (record >= most_records || address >= kAddresses) {
                stopped = true;
                break;
            }
            // As many as the block holds, the memory has room for and the
            // addresses reach.
            std::uint64_t run = (held - position) / kRecordLineLength;
            if (run > most_records - record) run = most_records - record;
            if (run > (kAddresses - address) / kRecordDataBytes) run = (kAddresses - address) / kRecordDataBytes;
            const std::size_t exact =
                kernels.take_exact(text + position, static_cast<std::size_t>(run), static_cast<std::uint32_t>(address), bytes + address);
            taken += exact;
            position += exact * kRecordLineLength;
            if (exact == run) continue;
            if (!take_bare_line_feed_record(text + position, static_cast<std::uint32_t>(address + exact * kRecordDataBytes),
                                            bytes + address + exact * kRecordDataBytes)) {
                stopped = true;
                break;
            }
            ++taken;
            position += kRecordTextLength + 1;
        }
        input_consume(input, position);
        // A block that came up short is the end of the file.
        if (stopped || held < kInputBlockBytes) return taken;
    }
}

// The value of the hex digits text[0..digits), or -1.
long long parse_hex(const char* text, int digits) {
    long long value = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = hex_value(text[i]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

// Checks one line of kRecordTextLength characters and takes its bytes.
bool parse_record(const char* line, std::uint64_t line_number, std::uint64_t address, std::uint8_t* out, std::string* reason) {
    // The mark, a space, two count digits and a space (kRecordMarkAndCount).
    if (line[0] != kRecordMarkAndCount[0] || line[1] != ' ' || line[4] != ' ') {
        set_line_reason(reason, line_number, "not a record (it must start with \"%s\")", kRecordMarkAndCount);
        return false;
    }
    const long long count = parse_hex(line + 2, 2);
    if (count < 0) {
        set_line_reason(reason, line_number, "the byte count is not hex");
        return false;
    }
    if (count != kRecordDataBytes) {
        set_line_reason(reason, line_number, "wrong byte count %02llX (records hold %02X)", count, static_cast<unsigned>(kRecordDataBytes));
        return false;
    }
    const long long stated = parse_hex(line + kRecordMarkAndCountLength, kRecordAddressDigits);
    if (stated < 0) {
        set_line_reason(reason, line_number, "the address is not hex");
        return false;
    }
    if (static_cast<std::uint64_t>(stated) != address) {
        set_line_reason(reason, line_number, "address %08llX out of sequence (expected %08llX)", stated, static_cast<unsigned long long>(address));
        return false;
    }
    for (int i = 0; i < kRecordDataBytes; ++i) {
        const char* field = line + kRecordHeadLength + 3 * i;
        const long long value = field[0] == ' ' ? parse_hex(field + 1, 2) : -1;
        if (value < 0) {
            set_line_reason(reason, line_number, "data byte %d is not a space and two hex digits", i + 1);
            return false;
        }
        out[i] = static_cast<std::uint8_t>(value);
    }
    return true;
}

}  // namespace

std::uint8_t* read_hex_records(InputFile* input, std::uint64_t* byte_count, std::string* reason) {
    // Each record takes at least its text and a bare LF of the file.
    const std::uint64_t most_records = input->size / (kRecordTextLength + 1) + 1;
    if (most_records > (std::uint64_t{1} << 40) / kRecordDataBytes) {
        set_reason(reason, "the file is too large");
        return nullptr;
    }
    const std::uint64_t most_bytes = most_records * kRecordDataBytes;
    if (most_bytes > static_cast<std::uint64_t>(SIZE_MAX)) {
        set_reason(reason, "the file is too large");
        return nullptr;
    }
    std::uint8_t* bytes = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(most_bytes)));
    if (bytes == nullptr) {
        set_reason(reason, "not enough memory for %llu bytes", static_cast<unsigned long long>(most_bytes));
        return nullptr;
    }
    // A line is taken up to its end; anything longer than a record and its
    // line end is already wrong.
    constexpr std::size_t kLongestLine = kRecordLineLength + 16;
    std::uint64_t records = 0;
    for (;;) {
        records += take_records_in_blocks(input, records, most_records, bytes);
        std::size_t held = 0;
        int error = 0;
        const char* text = reinterpret_cast<const char*>(input_peek(input, kLongestLine + 1, &held, &error));
        const std::size_t scanned = held < kLongestLine ? held : kLongestLine;
        const char* line_feed = static_cast<const char*>(std::memchr(text, '\n', scanned));
        const std::uint64_t line_number = records + 1;
        if (line_feed == nullptr) {
            if (scanned == kLongestLine) {
                set_line_reason(reason, line_number, "line too long (a record is %d characters)", kRecordTextLength);
            } else if (error != 0) {
                set_line_reason(reason, line_number, "the file cannot be read: %s", error_text(error));
            } else if (held != 0) {
                set_line_reason(reason, line_number, "the file ends inside a record (no line end)");
            } else {
                // An empty file is the memory of a picture without pixels.
                *byte_count = records * kRecordDataBytes;
                return bytes;
            }
            break;
        }
        int length = static_cast<int>(line_feed - text);
        input_consume(input, static_cast<std::size_t>(length) + 1);
        if (length > 0 && text[length - 1] == '\r') --length;
        if (length != kRecordTextLength) {
            set_line_reason(reason, line_number, "line too %s (%d characters; a record is %d)", length < kRecordTextLength ? "short" : "long", length,
                            kRecordTextLength);
            break;
        }
        if (records >= most_records) {
            set_line_reason(reason, line_number, "more records than the file's size allows");
            break;
        }
        if (!parse_record(text, line_number, records * kRecordDataBytes, bytes + records * kRecordDataBytes, reason)) break;
        ++records;
    }
    std::free(bytes);
    return nullptr;
}
