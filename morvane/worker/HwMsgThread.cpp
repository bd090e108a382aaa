/*
 * Drains the device's message channel on the worker thread, once per pass and once more on exit;
 * without a channel the passes only sleep.
 */
#include "morvane/worker/HwMsgThread.h"

#include "common/timer/ITimerToolsInterface.h"
#include "fennick/channels/FennickMsgInterface.h"
#include "tolvex/handle/IDevHandle.h"

HwMsgThread::HwMsgThread(const char* name, IDevHandle* device, IApGlobalConfig* config)
    : Boost_CThread(name),
      m_timerTools(config ? config->m_timerTools : nullptr),
      m_device(device),
      m_config(config),
      m_channel(device ? device->getDevMsgSignalInterface() : nullptr)
{
}

void HwMsgThread::deliverAll()
{
    if (!m_channel)
        return;
    while (m_channel->processSignalQueue()) {
    }
}

void HwMsgThread::OnRunning()
{
    deliverAll();
    if (m_timerTools)
        m_timerTools->sleep_ms(kPassSleepMs);
}

int HwMsgThread::OnExitInstance()
{
    // Must come before the base class's exit, to catch messages queued since the last pass.
    deliverAll();
    return Boost_CThread::OnExitInstance();
}
