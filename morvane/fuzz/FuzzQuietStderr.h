// The parsers write a line to stderr for each descriptor they do not handle. Under the fuzzer
// that is most inputs; libFuzzer's -close_fd_mask=2 silences the target's stderr while keeping
// the fuzzer's own output and the sanitizer reports.
#pragma once

#include <cstring>
#include <vector>

inline void fuzzQuietStderr(int* argc, char*** argv)
{
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp((*argv)[i], "-close_fd_mask=", 15) == 0)
            return;   // the caller chose
    }
    static std::vector<char*> args;
    static char flag[] = "-close_fd_mask=2";
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, flag);
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
}
