// Finishing the output file, the same way in both programs.
#pragma once

#include <cstdio>

// Flushes and closes an output opened with platform_open_output. Returns 0
// when every write, the flush and the close succeeded, else the first
// failure's error number (errno as the failed write left it, EIO when the
// library gave none). Either way the file then stays: an interrupt no longer
// removes it.
int output_finish(std::FILE* out);
