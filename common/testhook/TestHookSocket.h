// The socket side of the programs' test hooks: a Unix socket, named by the environment, that
// serves one command line per connection and answers with the reply's bytes.
#pragma once

#include <functional>
#include <string>

namespace TestHookSocket {

// A listening socket at `path`, created with mode 0600 (a file left there is replaced); -1 when it
// cannot be served, with "<program>: <reason>" on standard error (`variable` names the
// environment variable that gave the path). A non-blocking listener is for a caller that polls.
int openListener(const char* program, const char* variable, const std::string& path, bool nonBlocking);

// Answers one waiting client: reads its command line (up to a line break, at most 4096 bytes,
// waiting at most 2 s), sends run(line), or "ERR no command\n" without a line, and closes the
// connection. False when no client was waiting.
bool serveOne(int listenFd, const std::function<std::string(const std::string& line)>& run);

// Closes the listener and removes its file.
void closeListener(int listenFd, const std::string& path);

}  // namespace TestHookSocket
