// A thread that delivers a device's messages: each pass hands every queued message of the
// device's message channel to its callbacks, then sleeps 20 ms; at its end it delivers what is
// left once more. Nothing in the library starts one.
#pragma once

#include "common/thread/Boost_CThread.h"
#include "tolvex/config/ApGlobalConfig.h"

class FennickMsgInterface;
class IDevHandle;
class ITimerToolsInterface;

class HwMsgThread : public Boost_CThread {
public:
    static constexpr int kPassSleepMs = 20;

    // Nothing is owned; the channel is the device's getDevMsgSignalInterface(). Not started.
    HwMsgThread(const char* name, IDevHandle* device, IApGlobalConfig* config);
    ~HwMsgThread() override = default;

protected:
    void OnRunning() override;
    int OnExitInstance() override;

private:
    void deliverAll();

    ITimerToolsInterface* m_timerTools;
    IDevHandle* m_device;
    IApGlobalConfig* m_config;
    FennickMsgInterface* m_channel;
};
