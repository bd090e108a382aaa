// The program's hot-plug thread: runs MacUsbPnpTools (created on the thread) once, from the walk
// of the attached devices through the run loop, until it is stopped.
#pragma once

#include "brintel/thread/DebugIdThread.h"

#include <mutex>

class IPnpDevHwCtrl;  // passed through, never used
class ISystemDeviceEnumTools;
class ITimerToolsInterface;
class MacUsbPnpTools;
class UIPnpChangeCallback;

class DevicePnpDetectMac : public DebugIdThread {
public:
    // Keeps its arguments and starts the thread.
    DevicePnpDetectMac(UIPnpChangeCallback* callback, int debugId, ITimerToolsInterface* timer, IPnpDevHwCtrl* hw,
                       ISystemDeviceEnumTools* enumerator);
    // Deletes the tools object when the thread never ran. The thread must have ended.
    ~DevicePnpDetectMac() override;

    // Stops the run loop (also one that has not begun yet), then the base operation: with `wait`,
    // returns once the thread has ended.
    bool setThreadLoopTerminate(bool wait) override;
    // The walk of the attached devices has ended: later arrivals are announced.
    bool isRunning();

protected:
    void OnInitInstance() override;
    void OnRunning() override;
    int OnExitInstance() override;

private:
    ITimerToolsInterface* m_timer;
    MacUsbPnpTools* m_tools = nullptr;  // guarded by m_toolsMutex
    IPnpDevHwCtrl* m_hw;
    UIPnpChangeCallback* m_callback;
    ISystemDeviceEnumTools* m_enumerator;
    std::mutex m_toolsMutex;      // the tools' creation and deletion against a stop from another thread
    bool m_stopRequested = false;  // guarded by m_toolsMutex
};
