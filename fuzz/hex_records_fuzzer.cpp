// libFuzzer target: any bytes as a hex load file, read back strictly.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "hex_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;  // fmemopen refuses an empty buffer
    std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (file == nullptr) return 0;
    std::uint64_t byte_count = 0;
    std::uint8_t* bytes = read_hex_records(file, size, &byte_count);
    std::fclose(file);
    if (bytes != nullptr && byte_count % 16 != 0) std::abort();  // whole records only
    std::free(bytes);
    return 0;
}
