#include "platform/proc/libproc.h"

#include <cstdio>
#include <unistd.h>

int proc_pidpath(int pid, void* buffer, uint32_t size)
{
    if (!buffer || size < 2 || pid <= 0)
        return 0;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/exe", pid);
    char* out = static_cast<char*>(buffer);
    const ssize_t len = readlink(link, out, size - 1);
    if (len <= 0 || static_cast<uint32_t>(len) >= size - 1) {
        // Failed, or possibly cut short: a cut path would name another file.
        out[0] = '\0';
        return 0;
    }
    out[len] = '\0';
    return static_cast<int>(len);
}
