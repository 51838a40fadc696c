/*
 * Turns failures into words. An error number is looked up first with the platform, then in a fixed
 * table, then in the C library. The resulting text is typically passed to the formatter as an
 * argument, and the formatter copies it into the caller's string.
 */
#include "io/failure_reason.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

// printf-style formatting into a string of any length.
void format_text(std::string* text, const char* format, std::va_list arguments) {
    std::va_list again;
    // The first vsnprintf uses up arguments, so the copy for a second pass has to be taken before
    // it.
    va_copy(again, arguments);
    char room[256];
    const int length = std::vsnprintf(room, sizeof room, format, arguments);
    // A negative length means that formatting failed; the reason is then empty rather than stale.
    if (length < 0) {
        text->clear();
    } else if (static_cast<std::size_t>(length) < sizeof room) {
        // Strictly less, because length leaves out the terminating null: 255 characters fit in
        // room, 256 take the other branch.
        text->assign(room, static_cast<std::size_t>(length));
    } else {
        // A long path: formatted again into room of its size.
        text->resize(static_cast<std::size_t>(length) + 1);
        // For 300 characters the string is 301 long here, the null included, and is then cut to
        // 300.
        std::vsnprintf(&(*text)[0], text->size(), format, again);
        text->resize(static_cast<std::size_t>(length));
    }
    va_end(again);
}

}  // namespace

// No argument may point into *reason: a long text resizes the string before its arguments are read
// again.
void set_reason(std::string* reason, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    format_text(reason, format, arguments);
    va_end(arguments);
}

const char* error_text(int error) {
    // Null means the platform has no words of its own, and the table decides.
    if (const char* words = platform_error_words(error)) return words;
    // The errors that opening, reading and writing files can end in. Each C
    // library has words of its own for them; these are the GNU C library's.
    switch (error) {
        case EPERM: return "Operation not permitted";
        case ENOENT: return "No such file or directory";
        case EINTR: return "Interrupted system call";
        case EIO: return "Input/output error";
        case ENXIO: return "No such device or address";
        case EBADF: return "Bad file descriptor";
        case EAGAIN: return "Resource temporarily unavailable";
        case ENOMEM: return "Cannot allocate memory";
        case EACCES: return "Permission denied";
        case EBUSY: return "Device or resource busy";
        case EEXIST: return "File exists";
        case EXDEV: return "Invalid cross-device link";
        case ENODEV: return "No such device";
        case ENOTDIR: return "Not a directory";
        case EISDIR: return "Is a directory";
        case EINVAL: return "Invalid argument";
        case ENFILE: return "Too many open files in system";
        case EMFILE: return "Too many open files";
        case ENOTTY: return "Inappropriate ioctl for device";
        case EFBIG: return "File too large";
        case ENOSPC: return "No space left on device";
        case ESPIPE: return "Illegal seek";
        case EROFS: return "Read-only file system";
        case EPIPE: return "Broken pipe";
        case ERANGE: return "Numerical result out of range";
        case ENAMETOOLONG: return "File name too long";
#ifdef ELOOP
        case ELOOP: return "Too many levels of symbolic links";
#endif
#ifdef ETXTBSY
        case ETXTBSY: return "Text file busy";
#endif
#ifdef EDQUOT
        case EDQUOT: return "Disk quota exceeded";
#endif
#ifdef EWOULDBLOCK
#if EWOULDBLOCK != EAGAIN
        // Where both numbers are equal, a second label would be a duplicate case and not compile.
        case EWOULDBLOCK: return "Resource temporarily unavailable";
#endif
#endif
        // A later strerror call may overwrite this text, so copy it before then.
        default: return std::strerror(error);
    }
}
