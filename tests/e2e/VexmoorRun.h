// One run of the real Vexmoor (or Brintel, whose test hook speaks the same commands) against the
// simulated bus: the program from a folder of
// deliverables (build/bin-sim/ by default), offscreen, in its own working folder (where it keeps
// brintel.ini), with a control socket for the simulator and one for the program's test hook.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

// A widget dump of the test hook: "<object>.<property>" -> value (unescaped).
using WidgetDump = std::map<std::string, std::string>;

// Sends one line to a Unix socket and reads the whole reply; false without a connection.
bool socketRequest(const std::string& path, const std::string& line, std::string& reply,
                   bool halfClose, int timeoutMs = 30000);

class VexmoorRun {
public:
    struct Options {
        std::string programFolder;        // holds Vexmoor and the libraries
        std::string workFolder;           // the program's working folder
        std::vector<std::string> plug;    // devices plugged at start ("capture mode=iso")
        std::map<std::string, std::string> environment;  // extra variables
        std::string program = "Vexmoor";                   // the executable in programFolder
        std::string hookVariable = "VEXMOOR_TEST_SOCKET";  // names the test hook's socket to it
    };

    explicit VexmoorRun(Options options);
    ~VexmoorRun();  // kills the program when it still runs
    VexmoorRun(const VexmoorRun&) = delete;
    VexmoorRun& operator=(const VexmoorRun&) = delete;

    bool start();
    // Waits until the hook answers; false when the program ended or `ms` passed.
    bool waitUntilServing(int ms = 30000);
    bool isRunning();

    // The test hook: a command's reply (ends with "OK\n" or is "ERR ...").
    std::string hook(const std::string& command);
    bool dump(WidgetDump& out);
    // Waits until the dump satisfies `done` (the dump it held is left in `last`).
    bool waitForDump(const std::function<bool(const WidgetDump&)>& done, int ms, WidgetDump* last = nullptr);

    // A simulator command; false when the bus refused or could not be reached.
    bool devsim(const std::string& command, std::string* reply = nullptr);

    // Closes the window through the hook and waits for the exit code; -1 on a time-out (the
    // program is then killed).
    int closeAndWait(int ms = 30000);
    // Waits for the program to end by itself; -1 on a time-out.
    int waitForExit(int ms);

    std::string standardError() const;
    std::string standardOutput() const;
    const std::string& devsimSocket() const { return m_devsimSocket; }
    pid_t pid() const { return m_pid; }

private:
    // The program's name in lower case: the stem of its socket and output files.
    std::string fileStem() const;

    Options m_options;
    std::string m_devsimSocket;
    std::string m_hookSocket;
    pid_t m_pid = -1;
    int m_exitCode = -1;
};

// Reads "<folder>.<key>" values out of an ini text of the store ("" when absent).
bool iniLookup(const std::string& text, const std::string& folder, const std::string& key, std::string& value);
std::string readFile(const std::string& path);
