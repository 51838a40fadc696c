// The kernels of the record format (formats/hex_format.h): a record's data
// formatted, and runs of records read back, in a portable version, an SSSE3
// one and, for reading, an AVX2 one (cpu_features.h chooses). The vector
// versions are written for records of 16 bytes and stop the build, saying
// so, for any other size.
#pragma once

#include <cstddef>
#include <cstdint>

struct RecordKernels {
    const char* name;
    unsigned needs;  // CpuFeature bits

    // Packs the kRecordDataBytes pixels of a record (4 bytes each) into 3-2-3
    // bytes and writes them as " XX" each, 3 x kRecordDataBytes characters.
    void (*format_data)(const std::uint8_t* pixels, char* out);

    // Takes the records at text that are exactly as the record writer writes
    // them (kRecordLineLength characters each: the mark and count, the
    // address, the data fields, CR LF), the first for first_address and each
    // next one kRecordDataBytes further on, at most count of them; their
    // bytes go to out, kRecordDataBytes a record. Returns how many were
    // taken: it stops at the first record that is any other way, which the
    // caller then checks and names in full. The caller keeps first_address +
    // kRecordDataBytes x count within 32 bits.
    std::size_t (*take_exact)(const char* text, std::size_t count, std::uint32_t first_address, std::uint8_t* out);
};

// Every version this build has, the portable one first; for the tests.
const RecordKernels* record_kernel_versions(std::size_t* count);

// The fastest version this processor runs.
const RecordKernels& record_kernels();
