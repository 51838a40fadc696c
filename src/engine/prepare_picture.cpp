// The whole way from the user's picture to memory's bytes: the prepared
// picture in linear light, reduced to 3-2-3. The linear picture is let go
// as soon as its bytes are made.
#include <new>

#include "engine/prepare.h"
#include "engine/reduce.h"

bool prepare_picture(const SrgbPicture& source, const PrepareSettings& settings, PackedPicture* out, std::string* err) {
    LinearPicture prepared;
    if (!prepare_linear(source, settings, &prepared, err)) return false;
    const std::uint64_t bytes = static_cast<std::uint64_t>(prepared.width) * static_cast<std::uint64_t>(prepared.height);
    out->bytes.reset(new (std::nothrow) std::uint8_t[bytes == 0 ? 1 : bytes]);
    if (out->bytes == nullptr) {
        *err = "not enough memory for " + std::to_string(bytes) + " bytes of memory's picture";
        return false;
    }
    if (bytes != 0 && !reduce_to_323(prepared, settings.dither, out->bytes.get(), err)) return false;
    out->width = prepared.width;
    out->height = prepared.height;
    return true;
}
