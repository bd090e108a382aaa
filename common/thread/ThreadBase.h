#pragma once

#include "common/thread/IThreadBase.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <cstdint>

// State, flags, the pause machinery and the thread procedure. Boost_CThread adds the OS thread.
class ThreadBase : public IThreadBase {
public:
    static constexpr int kNameSize = 64;
    // Bits of the state.
    static constexpr uint32_t kStateStarted = 1u;
    static constexpr uint32_t kStateFinished = 2u;
    // How long a stop request with `wait` waits for the OS thread.
    static constexpr unsigned int kStopWaitMs = 100000;

    // Logs "*********** New Thread : <name> ******" at level Boost_CThread. The name is cut to
    // 63 characters; `threadCounter` (optional, not owned) counts running procedures.
    ThreadBase(const char* name, bool autoFree, int* threadCounter, int priority,
               MyThreadPolicyPriority* policy);
    // Logs "*********** Delete Thread : <name> ******".
    ~ThreadBase() override;
    ThreadBase(const ThreadBase&) = delete;
    ThreadBase& operator=(const ThreadBase&) = delete;

    bool StartThread() override;
    bool StartAndWait() override;
    bool Pause() override;
    bool setThreadLoopTerminate(bool wait) override;
    bool WaitUntilTerminate(unsigned int ms) override;
    int GetPriority() override;
    void while_loop_paused() override;
    bool IsOsThreadExit() override;
    bool isAutoFreeOnTerminate() override;
    void setMyThreadPriority() override {}
    const char* getThreadIdStr() override;

    bool IsThreadProcRunning() const { return m_running; }
    bool IsPaused() const { return m_paused; }
    // Stores the flag under the pause mutex, then wakes the paused loop.
    void set_paused(bool paused);
    // Whether a stop has been requested and not yet cleared by StartThread.
    bool isTerminateRequested() const { return m_terminate; }

    // The thread procedure, run on the new OS thread; it first gives the OS thread the object's
    // name, cut to the 15 characters Linux keeps.
    void _ThreadProc(void* arg);

protected:
    void OnInitInstance() override = 0;
    int OnExitInstance() override = 0;

    MyThreadPolicyPriority* m_policy;
    std::atomic<bool> m_terminate{false};
    std::atomic<bool> m_running{false};
    std::atomic<uint32_t> m_state{0};
    bool m_autoFree;
    int* m_threadCounter;
    int m_priority;
    std::atomic<bool> m_paused{false};
    boost::mutex m_pauseMutex;
    boost::condition_variable m_pauseCond;
    char m_name[kNameSize] = {};
};
