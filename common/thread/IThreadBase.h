// The common life cycle of the system's threads: a named object, created idle, started on an OS
// thread, running OnRunning() passes between OnInitInstance() and OnExitInstance(), pausable
// between passes, and stopped by a request that the loop sees at the end of its current pass.
#pragma once

#include <cstdint>

// Optional scheduling policy; -1 means none. No thread of the system is given one.
struct MyThreadPolicyPriority {
    int32_t m_policy = -1;
    static int m_niceValue;
    static bool m_niceValueSetOk;
};

class IThreadInterface {
public:
    virtual ~IThreadInterface() = default;
};

class IThreadBase : public IThreadInterface {
public:
    // Starts the procedure on a new OS thread (or resumes a paused one); see Boost_CThread.
    virtual bool StartThread() = 0;
    // StartThread, then waits without a time limit until the OS thread ends.
    virtual bool StartAndWait() = 0;
    // Parks the loop after its current pass; false after a stop request or once finished.
    virtual bool Pause() = 0;
    // The stop request: the loop ends after its current pass; a paused thread is released.
    // With `wait`, waits up to 100,000 ms for the OS thread to end. Returns true when no run is
    // left going (never started, finished, or ended within the wait), false when the thread may
    // still be running. Overrides call this one and return its result.
    virtual bool setThreadLoopTerminate(bool wait) = 0;
    // Waits up to `ms` for the OS thread to end; true when it has ended (or none was started).
    virtual bool WaitUntilTerminate(unsigned int ms) = 0;
    virtual void SetPriority(int priority) = 0;
    virtual int GetPriority() = 0;
    // Blocks while the thread is paused.
    virtual void while_loop_paused() = 0;
    // The procedure has run to its end.
    virtual bool IsOsThreadExit() = 0;
    virtual bool isAutoFreeOnTerminate() = 0;
    virtual void setMyThreadPriority() = 0;
    // The thread's name.
    virtual const char* getThreadIdStr() = 0;
    ~IThreadBase() override = default;

protected:
    // Hooks, run on the thread itself. Overrides of OnInitInstance and OnExitInstance call the
    // base version; OnRunning does one bounded piece of work and returns.
    virtual void OnInitInstance() = 0;
    virtual void OnRunning() = 0;
    virtual int OnExitInstance() = 0;
};
