// The hot-plug thread: runs the IOKit tools (MacUsbPnpTools) on a thread of its own. Its
// OnInitInstance does the set-up and first walk; its OnRunning runs the run loop once.
#pragma once

#include "common/sync/ConditionLinux.h"
#include "common/thread/Boost_CThread.h"

#include <atomic>
#include <map>
#include <mutex>

class DeviceVidPidDbInterface;
class IPnpChangeCallback;
class ISystemDeviceEnumTools;
class ITimerToolsInterface;
class MacUsbPnpTools;
class SystemDeviceEnumToolsMac;

class DevicePnpDetectMac : public Boost_CThread {
public:
    // Builds the thread (not auto-free) and starts it.
    DevicePnpDetectMac(std::map<void*, IPnpChangeCallback*>* callbacks, const char* name, DeviceVidPidDbInterface* db,
                       ITimerToolsInterface* timer, ISystemDeviceEnumTools* registry);
    // Deletes the tools object when the thread never ran. The thread must have ended.
    ~DevicePnpDetectMac() override;

    // Stops the run loop, then the base operation.
    bool setThreadLoopTerminate(bool wait) override;
    void notifyApQueryClose();
    // Waits until the first walk has ended (or failed, or the thread could not start); false at
    // the time-out.
    bool waitFirstWalkDone(unsigned int ms);
    MacUsbPnpTools* getTools() const { return m_tools.load(); }

protected:
    void OnInitInstance() override;
    void OnRunning() override;
    int OnExitInstance() override;

private:
    void signalFirstWalkDone();

    ITimerToolsInterface* m_timer;
    std::map<void*, IPnpChangeCallback*>* m_callbacks;
    ISystemDeviceEnumTools* m_registry;
    SystemDeviceEnumToolsMac* m_registryMac;
    DeviceVidPidDbInterface* m_db;
    std::atomic<MacUsbPnpTools*> m_tools{nullptr};
    std::mutex m_toolsMutex;  // a call through m_tools from another thread against its deletion
    ConditionLinux m_condition;
    MyOsEvent* m_firstWalkDone;
};
