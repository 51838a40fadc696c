// libFuzzer target: any bytes as a hex load file, read back strictly.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hex_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputFile input;
    input_open_memory(data, size, size, &input);
    std::uint64_t byte_count = 0;
    std::string reason;
    std::uint8_t* bytes = read_hex_records(&input, &byte_count, &reason);
    if (bytes != nullptr && byte_count % 16 != 0) std::abort();  // whole records only
    std::free(bytes);
    return 0;
}
