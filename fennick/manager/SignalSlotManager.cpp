/*
 * Makes and owns the channels: one per device handle in each of four maps, plus three objects
 * without a device. A per-device getter rejects a null handle, takes the lock and lets channelOf()
 * find or create the entry. The two user-interface objects exist from construction on and are not
 * replaced, so their getters take no lock.
 */
#include "fennick/manager/SignalSlotManager.h"

#include "fennick/channels/FennickCmdImpl.h"
#include "fennick/channels/FennickMsgImpl.h"
#include "fennick/channels/UiSysMsgFennickImpl.h"
#include "fennick/channels/UiWorkThreadFennickImpl.h"
#include "tolvex/handle/IDevHandle.h"

SignalSlotManager::SignalSlotManager()
    : m_uiWorkChannel(std::make_unique<UiWorkThreadFennickImpl>()),
      m_uiSysMsgQueue(std::make_unique<UiSysMsgFennickImpl>())
{
}

SignalSlotManager::~SignalSlotManager()
{
    // Cleared by hand because implicit destruction runs against declaration order and would reach
    // the system-message queue before any channel.
    m_devMsgChannels.clear();
    m_devCmdChannels.clear();
    m_tamsorMsgChannels.clear();
    m_tamsorCmdChannels.clear();
    m_boostAsioChannel.reset();
    m_uiWorkChannel.reset();
    m_uiSysMsgQueue.reset();
}

template <class Channel>
Channel* SignalSlotManager::channelOf(ChannelMap<Channel>& map, IDevHandle* handle, bool& made)
{
    // Callers hold m_lock. operator[] inserts an empty pointer for a new handle, so an empty slot
    // means no channel yet; if making one throws, the slot stays empty and the next request tries
    // again.
    std::unique_ptr<Channel>& slot = map[handle];
    made = !slot;
    if (made)
        slot = std::make_unique<Channel>(handle);
    return slot.get();
}

void SignalSlotManager::initDevSignalInterface(IDevHandle* handle)
{
    // Called for their side effect of creating the channels; the returned pointers are not needed.
    getDevMsgSignalInterface(handle);
    getDevCmdSignalInterface(handle);
    getTamsorMsgSignalSlotInterface(handle);
    getTamsorCmdSignalSlotInterface(handle);
}

void SignalSlotManager::closeDevSignalInterface(IDevHandle*) {}

FennickMsgInterface* SignalSlotManager::getDevMsgSignalInterface(IDevHandle* handle)
{
    if (!handle)
        return nullptr;
    BoostMutexRecursiveGuard guard(m_lock);
    bool made = false;
    FennickMsgImpl* channel = channelOf(m_devMsgChannels, handle, made);
    // Only the creating call tells the handle, and it does so with m_lock held.
    if (made)
        handle->setDevMsgSignalInterface(channel);
    return channel;
}

FennickCmdInterface* SignalSlotManager::getDevCmdSignalInterface(IDevHandle* handle)
{
    if (!handle)
        return nullptr;
    BoostMutexRecursiveGuard guard(m_lock);
    bool made = false;
    FennickCmdImpl* channel = channelOf(m_devCmdChannels, handle, made);
    if (made)
        handle->setDevCmdSignalInterface(channel);
    return channel;
}

FennickMsgInterface* SignalSlotManager::getTamsorMsgSignalSlotInterface(IDevHandle* handle)
{
    if (!handle)
        return nullptr;
    BoostMutexRecursiveGuard guard(m_lock);
    bool made = false;
    return channelOf(m_tamsorMsgChannels, handle, made);
}

FennickCmdInterface* SignalSlotManager::getTamsorCmdSignalSlotInterface(IDevHandle* handle)
{
    if (!handle)
        return nullptr;
    BoostMutexRecursiveGuard guard(m_lock);
    bool made = false;
    return channelOf(m_tamsorCmdChannels, handle, made);
}

FennickMsgInterface* SignalSlotManager::getUiWorkThreadFennickInterface()
{
    return m_uiWorkChannel.get();
}

UiSysMsgFennickInterface* SignalSlotManager::getUiSysMsgFennickInterface()
{
    return m_uiSysMsgQueue.get();
}

FennickMsgInterface* SignalSlotManager::getBoostAsioSignalInterface()
{
    BoostMutexRecursiveGuard guard(m_lock);
    // Tested under the lock, so two first callers cannot each make a channel.
    if (!m_boostAsioChannel)
        m_boostAsioChannel = std::make_unique<FennickMsgImpl>(nullptr);
    return m_boostAsioChannel.get();
}
