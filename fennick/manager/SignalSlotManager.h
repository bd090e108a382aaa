#pragma once

#include "common/sync/BoostMutexGuard.h"
#include "fennick/manager/SignalSlotManagerInterface.h"

#include <map>
#include <memory>

class FennickMsgImpl;
class FennickCmdImpl;
class UiWorkThreadFennickImpl;
class UiSysMsgFennickImpl;

class SignalSlotManager : public SignalSlotManagerInterface {
public:
    // Makes the user-interface work channel, then the system-message queue.
    SignalSlotManager();
    // Destroys the device message channels, the device command channels (each releases its
    // waiting senders first), the Tamsor message and command channels, the device-less channel,
    // the work channel and the system-message queue, in that order, with every record their pools
    // hold. No other thread may use a channel meanwhile.
    ~SignalSlotManager() override;
    SignalSlotManager(const SignalSlotManager&) = delete;
    SignalSlotManager& operator=(const SignalSlotManager&) = delete;

    void initDevSignalInterface(IDevHandle* handle) override;
    void closeDevSignalInterface(IDevHandle* handle) override;
    FennickMsgInterface* getDevMsgSignalInterface(IDevHandle* handle) override;
    FennickCmdInterface* getDevCmdSignalInterface(IDevHandle* handle) override;
    FennickMsgInterface* getTamsorMsgSignalSlotInterface(IDevHandle* handle) override;
    FennickCmdInterface* getTamsorCmdSignalSlotInterface(IDevHandle* handle) override;
    FennickMsgInterface* getUiWorkThreadFennickInterface() override;
    UiSysMsgFennickInterface* getUiSysMsgFennickInterface() override;
    FennickMsgInterface* getBoostAsioSignalInterface() override;

private:
    template <class Channel>
    using ChannelMap = std::map<IDevHandle*, std::unique_ptr<Channel>>;

    // The channel of `handle` in `map`, made when it has none; `made` tells whether it was.
    template <class Channel>
    Channel* channelOf(ChannelMap<Channel>& map, IDevHandle* handle, bool& made);

    ChannelMap<FennickMsgImpl> m_devMsgChannels;
    ChannelMap<FennickCmdImpl> m_devCmdChannels;
    ChannelMap<FennickMsgImpl> m_tamsorMsgChannels;
    ChannelMap<FennickCmdImpl> m_tamsorCmdChannels;
    std::unique_ptr<FennickMsgImpl> m_boostAsioChannel;
    std::unique_ptr<UiWorkThreadFennickImpl> m_uiWorkChannel;
    std::unique_ptr<UiSysMsgFennickImpl> m_uiSysMsgQueue;
    BoostMutexRecursive m_lock;
};
