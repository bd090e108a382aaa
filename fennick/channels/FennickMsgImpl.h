// The general message channel: one per device on request, a second per device for the Tamsor
// family, and one without a device.
#pragma once

#include "fennick/channels/FennickChannelBase.h"
#include "fennick/channels/FennickMsgInterface.h"
#include "fennick/channels/FennickMsgQueue.h"

#include <memory>

class FennickMsgImpl : public FennickChannelBase<FennickMsgInterfaceBase> {
public:
    explicit FennickMsgImpl(IDevHandle* handle);
    // Drops the queued messages and frees every record of the pool.
    ~FennickMsgImpl() override;
    FennickMsgImpl(const FennickMsgImpl&) = delete;
    FennickMsgImpl& operator=(const FennickMsgImpl&) = delete;

    // Queues {param, data, handle, id 0}.
    void pushTriggerSignal(IDevHandle* handle, MyParamInterface* param, void* data) override;
    bool peekFennickMsg(FennickMsgData* out) override;
    // Takes the oldest message and, holding the channel lock, calls every callback with it in
    // ascending callback address. A message taken while no callback is connected is dropped.
    // A callback may push to any channel and connect callbacks; it must not wait for another
    // thread that uses this channel's callbacks.
    bool processSignalQueue() override;

    IDevHandle* getDevHandle() const { return m_handle; }
    size_t queuedMessageCount();

private:
    IDevHandle* m_handle;
    std::unique_ptr<FennickMsgQueue> m_queue;
};
