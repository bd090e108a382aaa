// The worker of the active device: opens the device through the loaded HIDAPI build, builds the
// command set on it, fills the device entry's state record, then loops: one queued command or a
// 20 ms sleep a pass, the input signal every 20th pass, the firmware block and the frame counter
// on pass 1 and every 200th pass after it: the first reading starts the measurement, each later
// one measures the frame rate over the interval since the one before. It ends when the entry's stop flag is set, when the
// entry shows the device disconnected, or when the form stops it; it closes the device first.
#pragma once

#include "brintel/thread/DebugIdThread.h"
#include "morvane/state/RemoteCmdData.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <cstdint>
#include <deque>
#include <hidapi.h>
#include <memory>

class HidApiToolsImpl;
class ITimerToolsInterface;
class UvcPnpDevInfo;

class UvcRwThread : public DebugIdThread {
public:
    static constexpr int kDebugId = 7788;
    static constexpr int kIdleSleepMs = 20;
    static constexpr int kSignalPollPasses = 20;
    static constexpr int kFirmwarePollPasses = 200;

    // A worker on the device entry; not started (the form calls StartThread). Without timer tools
    // it makes its own, whose tick count starts now.
    explicit UvcRwThread(UvcPnpDevInfo* entry, ITimerToolsInterface* timer = nullptr);
    // The thread must have ended. Commands still queued are dropped.
    ~UvcRwThread() override;

    // Queues a command (from the user-interface thread); true.
    bool postCmdToQueue(RemoteCtrlCmdID id, void* p1, void* p2);
    // The oldest queued command; false when the queue is empty.
    bool peekCmd(boost::shared_ptr<RemoteCmdData>& out);
    // Carries out a command on the open device (dropped when it is not open or its id unknown).
    void processQueueCmd(boost::shared_ptr<RemoteCmdData>& cmd);
    void initDevice();
    void closeDevice();

    static void CmdCompleteCallBack(RemoteCmdData* cmd, void* context);
    void myCmdCompleteCallBack(RemoteCmdData* cmd);

    UvcPnpDevInfo* getDevInfo() const { return m_devInfo; }
    RemoteCtrlCmdID getLastCompletedCmd() const;
    bool isDeviceOpen() const { return m_hidDevice != nullptr; }
    int getQueueSize();

    // The measured frame rate, frames per second x 100, over `elapsedMs`; the 16-bit frame
    // counter wraps. Computed in 64 bits; false (nothing measured) for an empty interval.
    static bool measureFrameRate(uint32_t lastCounter, uint32_t counter, uint32_t elapsedMs, int32_t& rateX100,
                                 uint32_t& frames);

protected:
    void OnInitInstance() override;
    void OnRunning() override;
    int OnExitInstance() override;

private:
    void pollSignal();
    void pollFirmware();

    hid_device* m_hidDevice = nullptr;
    std::deque<boost::shared_ptr<RemoteCmdData>>* m_cmdQueue;
    HidApiToolsImpl* m_hidApiTools = nullptr;
    boost::recursive_mutex* m_queueMutex;
    RemoteCtrlCmdID m_lastCompletedCmd = REMOTE_CMD_NONE;  // guarded by m_queueMutex
    std::unique_ptr<ITimerToolsInterface> m_ownTimer;
    ITimerToolsInterface* m_timer;
    uint32_t m_lastMeasureTick = 0;
    uint32_t m_lastFrameCounter = 0;
    uint32_t m_framesCounted = 0;
    bool m_haveFrameBaseline = false;  // the first firmware read of this worker has been made
    UvcPnpDevInfo* m_devInfo;
};
