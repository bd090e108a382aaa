// The worker thread of one present device, the only thread that talks to it. It reads the device
// into the record's state (CtrlItemBag) and marks it ready, then loops: one queued command per
// pass, oldest first, or a 20 ms sleep when the queue is empty; the input signal every 20th pass;
// the firmware block and frame counter on pass 31 and every 200th pass after it, from which it
// measures the frame rate (from pass 231 on). It ends by itself when the device is gone, has no
// control channel, or when the application is closing and the queue is empty.
//
// Its stores into the live record are made under the record's lock, for the stores only (see
// CtrlItemBag.h), so a reader that copies the record with copySharedFrom() never sees a
// half-written signal or a list being filled. A failed read keeps the record's values.
//
// The owner stops it with setThreadLoopTerminate(true) and deletes it only when that answered
// true. Once a stop is requested the device's channel carries no more reports, so a long command
// (a flash update) gives up at once.
#pragma once

#include "common/thread/Boost_CThread.h"
#include "morvane/commands/StopAwareHidTools.h"
#include "morvane/state/RemoteCmdData.h"
#include "morvane/worker/RenderFrameRateTool.h"
#include "tolvex/config/ApGlobalConfig.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

class HidApiToolsImpl;
class IDevHandle;
class ITimerToolsInterface;
class MyUvcDevInfo;
class UvcCtrlInterfaceBase;

class UvcRwThread : public Boost_CThread {
public:
    static constexpr int kIdleSleepMs = 20;
    static constexpr uint32_t kSignalPollPasses = 20;
    static constexpr uint32_t kFirmwarePollPasses = 200;
    static constexpr uint32_t kFirmwarePollPhase = 31;
    static constexpr uint32_t kFrameRateFirstPass = 199;  // the rate is measured on later passes

    // Starts the thread. The record, its device and the configuration record are not owned and
    // must outlive the thread.
    UvcRwThread(const char* name, MyUvcDevInfo* record, IApGlobalConfig* config);
    // Drops the commands still queued. The thread must have ended.
    ~UvcRwThread() override;

    // Queues a command (first in, first out). False once the worker has decided to end: the
    // command would never run. Any thread.
    bool postCmdToQueue(RemoteCtrlCmdID id, void* first, void* second);
    // Takes the oldest command; false when the queue is empty.
    bool peekCmd(boost::shared_ptr<RemoteCmdData>& out);
    // The number of commands waiting.
    size_t queuedCommandCount();
    // Carries out one command.
    void processQueueCmd(boost::shared_ptr<RemoteCmdData>& command);

    static void CmdCompleteCallBack(RemoteCmdData* command, void* worker);
    void myCmdCompleteCallBack(RemoteCmdData* command);

    // The first step: the command set reads the device, then the record is filled and ready.
    void initDevice();
    // The record is not ready any more and the command set is gone.
    void closeDevice();

    // The measured frame rate (hundredths, 0 until the first measurement), the milliseconds and
    // frames since the measurement started. Any thread.
    void getFrameRate(int& fpsX100, unsigned int& elapsedMs, long long& frames) const;
    int getLastCompletedCmd() const { return m_lastCompletedCmd.load(); }
    // The procedure has run to its end (the record is no longer served).
    bool hasEnded() const;

protected:
    void OnRunning() override;
    int OnExitInstance() override;

private:
    // One pass of the loop.
    void runPass(uint32_t pass);
    // Stops taking commands and asks the loop to end.
    void endLoop();
    // Under the queue's mutex: when the queue is empty, stops taking commands; true then.
    bool endLoopWhenQueueEmpty();
    void pollSignal();
    void pollFirmware(uint32_t pass);
    IHidTools* recordChannel() const;

    std::deque<boost::shared_ptr<RemoteCmdData>> m_queue;
    std::unique_ptr<HidApiToolsImpl> m_commandSet;
    boost::recursive_mutex m_queueMutex;
    std::atomic<int> m_lastCompletedCmd{0};
    ITimerToolsInterface* m_timerTools;
    IApGlobalConfig* m_config;
    MyUvcDevInfo* m_record;
    IDevHandle* m_device;
    RenderFrameRateTool m_frameMeter;
    std::atomic<int> m_frameRateX100{0};
    bool m_meterStarted = false;
    bool m_acceptsCommands = true;  // under m_queueMutex
    std::atomic<bool> m_ended{false};
    StopAwareHidTools m_channel;
};
