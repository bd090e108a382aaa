/*
 * Drives a factory's message queue from the thread's own hooks, so creation, peeking and deletion
 * follow the thread's life; the constructor already starts it.
 */
#include "tolvex/factory/PnpMsgThread.h"

#include "common/timer/ITimerToolsInterface.h"
#include "tolvex/factory/DeviceFactoryBase.h"

PnpMsgThread::PnpMsgThread(ITimerToolsInterface* timer, DeviceFactoryBase* factory)
    : Boost_CThread("PnpMsg_ID", false), m_timer(timer), m_factory(factory)
{
    StartThread();
}

void PnpMsgThread::OnInitInstance()
{
    Boost_CThread::OnInitInstance();
    if (m_factory)
        m_factory->createPnpMsgQueue();
}

void PnpMsgThread::OnRunning()
{
    if (m_factory)
        m_factory->peekOsMsg();
    if (m_timer)
        m_timer->sleep_ms(kPeekIntervalMs);
}

int PnpMsgThread::OnExitInstance()
{
    // The queue goes before the base class's exit step, the reverse of the start.
    if (m_factory)
        m_factory->deletePnpMsgQueue();
    return Boost_CThread::OnExitInstance();
}
