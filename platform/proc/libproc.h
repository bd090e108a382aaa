// The one process-information call the common library needs, for Linux.
#pragma once

#include <cstdint>

// Writes the full path of process `pid`'s executable, zero-terminated, into `buffer` (`size`
// bytes). Returns the path's length, or 0 when it cannot be read or does not fit.
int proc_pidpath(int pid, void* buffer, uint32_t size);

// Buffer size that holds any path proc_pidpath() returns.
constexpr uint32_t PROC_PIDPATHINFO_MAXSIZE = 4096;
