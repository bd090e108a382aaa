// Visibility of the functions that libTolvex exports.
//
// Everything is built with hidden visibility. The sources of the device table and device names
// are also compiled into other deliverables (libMorvane, Vexmoor); there the exported functions
// must stay hidden, or the flat ELF namespace would bind one library's calls to the other's copy.
// The libTolvex build defines TOLVEX_BUILD_DYLIB, which gives them default visibility.
#pragma once

#if defined(TOLVEX_BUILD_DYLIB)
#define TOLVEX_EXPORT __attribute__((visibility("default")))
#else
#define TOLVEX_EXPORT
#endif
