// The message thread a factory without a notification thread of its own would use: it makes
// the factory's message queue, peeks it every 200 ms and deletes the queue at its end. Nothing
// creates it.
#pragma once

#include "common/thread/Boost_CThread.h"

class DeviceFactoryBase;
class ITimerToolsInterface;

class PnpMsgThread : public Boost_CThread {
public:
    static constexpr int kPeekIntervalMs = 200;

    // Builds the thread ("PnpMsg_ID") and starts it.
    PnpMsgThread(ITimerToolsInterface* timer, DeviceFactoryBase* factory);
    ~PnpMsgThread() override = default;

protected:
    void OnInitInstance() override;
    void OnRunning() override;
    int OnExitInstance() override;

private:
    ITimerToolsInterface* m_timer;
    DeviceFactoryBase* m_factory;
};
