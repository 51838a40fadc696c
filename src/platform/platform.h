// Everything that differs between Windows and POSIX systems lives behind these
// few primitives, so that the rest of the program is plain standard C++ and
// each policy built on them (how the output is opened, emptied and removed;
// how the input is refused) is written once. platform_posix.cpp and
// platform_windows.cpp implement them; CMake builds the one for the target
// system.
//
// A call that can fail returns 0 or an error number (errno's values; the
// Windows file sets them from its own codes), never leaving it in errno.
#pragma once

#include <cstddef>
#include <cstdint>

// Sets the process up before anything else runs: takes the arguments as
// UTF-8 (on Windows they arrive as UTF-16), makes a write that the system
// stops (a closed pipe, a file-size limit) an ordinary failed write, and
// lets an interrupt (Ctrl+C, a closed terminal, SIGTERM) remove the file
// armed with platform_arm_removal before the process ends with the
// interrupt's usual status.
void platform_start_program(int* argc, char*** argv);

// The status -1, which a failed write ends with, as the platform's shell
// shows it.
#ifdef _WIN32
#define PLATFORM_STATUS_MINUS_ONE "-1"
#else
#define PLATFORM_STATUS_MINUS_ONE "255"
#endif

// True for the platform's own way to ask a program for help beyond --help
// and -h: /? on Windows, none elsewhere.
bool platform_is_help_switch(const char* argument);

// The words for an error number of the platform's own (on Windows: a
// character that no file name may hold); null for a system's number.
const char* platform_error_words(int error);

// Writes text to standard output at once, unbuffered and whole: a line
// reaches the console (or the file it is redirected to) before the program
// goes on. Returns 0 or the error number of the write that failed.
int platform_write_console(const char* text, std::size_t length);

// How many bytes platform_write_console adds to a file that standard output
// is redirected to: length on POSIX, one more for each line feed on
// Windows, whose text mode ends a line in CR LF.
std::uint64_t platform_console_file_bytes(const char* text, std::size_t length);

// An open file: a descriptor on POSIX, a handle on Windows.
using PlatformFile = std::intptr_t;
constexpr PlatformFile kNoPlatformFile = -1;

// How platform_open_file opens a path. None of them empties the file, and
// none waits unless it says so; a file opened without waiting also reads
// and writes without waiting until platform_make_waiting.
enum class PlatformOpen {
    kRead,               // for reading; a FIFO without a writer opens at once
    kCreateNew,          // for writing, a file that must not exist yet (EEXIST), made as below
    kCreateThroughLink,  // the same, made where a link that names no file points (EEXIST: it does now)
    kExistingAtOnce,     // for writing, an existing file; ENXIO: a FIFO without a reader
    kExistingReadWrite,  // for reading and writing, an existing regular file
    kExistingWaiting,    // for writing, an existing file, waiting for a FIFO's reader
};
int platform_open_file(const char* utf8_path, PlatformOpen how, PlatformFile* file);
// A file made by kCreateNew or kCreateThroughLink is this run's alone until
// it is locked: on POSIX it is made without permissions, so that no other
// user but root opens it, and another run that does finds it being made
// (platform_is_being_made). Once locked, this gives it the permissions that
// a new file has. On Windows nothing marks it: it is locked at once.
int platform_finish_making(PlatformFile file);
// True when the regular file open as file (or, with kNoPlatformFile, the
// one that path names) is one that another run has made and not yet locked:
// empty and without permissions.
bool platform_is_being_made(const char* utf8_path, PlatformFile file);
// From now on reads and writes wait where a pipe or a terminal makes them.
int platform_make_waiting(PlatformFile file);

// What an open file is: a regular file (whose size is then known), a
// directory, a FIFO (a named pipe on Windows), or anything else (a socket,
// a device).
enum class PlatformFileKind { kRegular, kDirectory, kFifo, kOther };

// Which file an open file is, whatever names it: the device and the inode
// on POSIX, the volume's serial number and the file's index on Windows.
struct PlatformFileIdentity {
    std::uint64_t volume;
    std::uint64_t index;
};
inline bool operator==(const PlatformFileIdentity& a, const PlatformFileIdentity& b) {
    return a.volume == b.volume && a.index == b.index;
}

// The kind, the size and (when identity is not null) the identity, from
// one call to the system.
int platform_file_kind(PlatformFile file, PlatformFileKind* kind, std::uint64_t* size, PlatformFileIdentity* identity = nullptr);

// What a path names, links followed, without opening it (so that no FIFO
// or device is touched); ENOENT when it names nothing.
int platform_path_kind(const char* utf8_path, PlatformFileKind* kind);

// The identity of the regular file that a path names, links followed; an
// error number for anything else. Nothing is read.
int platform_path_identity(const char* utf8_path, PlatformFileIdentity* identity);

// Reads at most count bytes; *got is 0 at the end of the file.
int platform_read(PlatformFile file, void* bytes, std::size_t count, std::size_t* got);
// Reads at most count bytes of a regular file from offset on, leaving the
// position where the next write goes as it was, or at 0.
int platform_read_at(PlatformFile file, std::uint64_t offset, void* bytes, std::size_t count, std::size_t* got);
// Writes at most count bytes; *written tells how many (a short write is
// not a failure).
int platform_write(PlatformFile file, const void* bytes, std::size_t count, std::size_t* written);
// Cuts a regular file to size bytes, no more than it holds.
int platform_truncate(PlatformFile file, std::uint64_t size);
// Takes an exclusive lock on a regular file or a FIFO, held until it is
// closed, without waiting: EWOULDBLOCK when another process holds it. A
// Windows named pipe needs none: each instance has one client, one writer.
// ENOTSUP where the system cannot lock a FIFO.
int platform_lock_file(PlatformFile file);
// True when standard output is this very file (a shell's redirection to
// the output).
bool platform_is_standard_output(PlatformFile file);
int platform_close(PlatformFile file);

// Tells the system that the first bytes of a file being read will not be
// read again, so that their cache can make room for the picture and the
// output instead of pushing them into slower memory.
void platform_release_read_cache(PlatformFile file, std::uint64_t bytes);

// While held, an interrupt waits: it is acted on once the section is left.
// Nothing that waits on the outside world may run inside it.
void platform_hold_interrupts();
void platform_release_interrupts();

// From now on an interrupt removes the regular file that file is open on,
// of identity opened, which path names (through a link, the file it points
// to); never another file that has taken its name since. ESTALE or ENOENT
// when path no longer names that file (it was renamed, replaced or
// removed); any other error when the removal cannot be armed. Either way
// what was armed before stays armed. Called with interrupts held.
int platform_arm_removal(const char* utf8_path, PlatformFile file, const PlatformFileIdentity& opened);
// An interrupt no longer removes it.
void platform_disarm_removal();
// Removes the file last armed now, armed still or not, and disarms; false
// when there is none or the removal failed.
bool platform_remove_armed_file();
// Removes the file that path names (through a link, the file it points
// to) when it is the file of identity opened: for a file that this run has
// just created and closed again without arming it. False when nothing was
// removed.
//
// Every removal here takes only the file of that identity, never one that
// has taken its name: on Windows by a handle to the file itself; on POSIX
// the name is first moved to a private one in the same directory
// (.tgahex-PID-removing), what was moved is checked and removed, or else
// given its name back (should a file take the name again meanwhile, the
// one moved stays under the private name).
bool platform_remove_file(const char* utf8_path, const PlatformFileIdentity& opened);

// A large zero-filled block of memory, or null. Released with
// platform_release_memory and the same size.
void* platform_allocate_memory(std::uint64_t bytes);
void platform_release_memory(void* block, std::uint64_t bytes);
