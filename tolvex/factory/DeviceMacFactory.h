// The factory that is built: the registry fed by the IOKit hot-plug thread.
#pragma once

#include "tolvex/factory/DeviceFactoryBase.h"

#include <atomic>

class DevicePnpDetectMac;

class DeviceMacFactory : public DeviceFactoryBase {
public:
    // Creates the registry, stores the factory in the record's m_deviceFactory, starts the
    // hot-plug thread and returns once its first walk of the attached devices has ended.
    explicit DeviceMacFactory(IApGlobalConfig* cfg);
    // Stops and joins the hot-plug thread, then deletes the registry.
    ~DeviceMacFactory() override;

    void onApQueryCloseReceived() override;
    void peekOsMsg() override {}
    void createPnpMsgQueue() override;
    void deletePnpMsgQueue() override;

    DevicePnpDetectMac* getPnpThread() const { return m_pnpThread; }

    // The process-wide factory: the existing one, or a new one.
    static IDeviceFactory* createDeviceFactory(IApGlobalConfig* cfg);
    // Stops the hot-plug thread and deletes the factory; true when there is none left. A thread
    // still running after the stop wait may yet use the factory, its registry and handles: the
    // loaded settings are written, the factory is kept whole (never deleted), and the result is
    // false. Either way there is no process-wide factory afterwards.
    static bool closeDeviceFactory();

    static constexpr const char* kPnpThreadName = "DevCtrlQueueMac_ID";

    // How long a close waits for the hot-plug thread to end (ThreadBase::kStopWaitMs unless a
    // test shortens it).
    static void setPnpStopWaitMs(unsigned int ms) { s_pnpStopWaitMs = ms; }

private:
    // Stops the hot-plug thread and deletes it once it has ended; false when it is still running
    // after the stop wait (it is then kept).
    bool stopPnpThread();

    static std::atomic<unsigned int> s_pnpStopWaitMs;

    DevicePnpDetectMac* m_pnpThread = nullptr;  // owned
};
