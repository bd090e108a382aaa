// A control socket for end-to-end tests, enabled only when the environment names it
// (BRINTEL_TEST_SOCKET=<path>). It serves one command per connection, on the user-interface
// thread (polled by a timer of its own), and answers with lines ending in "OK" or one
// "ERR <reason>" line. The commands and the dump are those of Vexmoor's test hook, so that one
// harness drives both programs:
//   dump                    every named component's state, one "<name>.<property>=<value>" line
//                           each (texts escaped: \\ \n \t; list items joined by '|', a '|' in an
//                           item written \p), then "OK"; "<name>.fits" tells whether the
//                           control shows its text whole at its font
//   select <combo> <index>  makes an item of a combo box current, as the user does
//   click <button>          clicks a button or radio button, as the user does
//   key <keys>              presses a key on the form, e.g. "key ctrl+shift+s"
//   grab <file.png>         saves a picture of the window
//   close                   closes the form (the program then exits)
// The socket is created with mode 0600 and removed when the hook goes; a client is never waited
// for.
#pragma once

#include "platform/fmx/Fmx.h"

#include <memory>
#include <string>

class TestHookServer;

class BrintelTestHook : public TComponent {
public:
    static constexpr const char* kSocketVariable = "BRINTEL_TEST_SOCKET";
    static constexpr unsigned kPollIntervalMs = 20;

    // A hook on the form (owned by it) when the environment names a socket that can be served;
    // null otherwise (the reason goes to standard error).
    static BrintelTestHook* createFromEnvironment(TCommonCustomForm* form);
    ~BrintelTestHook() override;

    // The dump text of a form's components (also used by the unit tests).
    static std::string dumpComponents(TCommonCustomForm* form);
    // Runs one command line on a form; the reply ends with "OK\n" or is "ERR ...\n".
    static std::string runCommand(TCommonCustomForm* form, const std::string& line);

private:
    BrintelTestHook(TCommonCustomForm* form, std::unique_ptr<TestHookServer> server);
    void poll(TObject* sender);

    TCommonCustomForm* m_form;
    std::unique_ptr<TestHookServer> m_server;
    TTimer* m_timer;
};
