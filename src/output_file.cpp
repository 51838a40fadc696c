#include "output_file.h"

#include <cerrno>

#include "platform.h"

namespace {

int error_or_eio() {
    return errno != 0 ? errno : EIO;
}

}  // namespace

int output_finish(std::FILE* out) {
    int error = std::ferror(out) ? error_or_eio() : 0;
    errno = 0;
    if (std::fflush(out) != 0 && error == 0) error = error_or_eio();
    errno = 0;
    if (std::fclose(out) != 0 && error == 0) error = error_or_eio();
    platform_keep_output();
    return error;
}
