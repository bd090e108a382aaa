// The user-interface work channel, made once with the manager. It keeps only messages whose
// record comes from the device (source 2) or the user-interface work source (6), and is read by
// pulling: processSignalQueue() delivers nothing.
#pragma once

#include "fennick/channels/FennickChannelBase.h"
#include "fennick/channels/FennickFifo.h"
#include "fennick/channels/FennickMsgInterface.h"

class UiWorkThreadFennickImpl : public FennickChannelBase<FennickMsgInterfaceBase> {
public:
    UiWorkThreadFennickImpl();
    ~UiWorkThreadFennickImpl() override;
    UiWorkThreadFennickImpl(const UiWorkThreadFennickImpl&) = delete;
    UiWorkThreadFennickImpl& operator=(const UiWorkThreadFennickImpl&) = delete;

    // Queues {param, data, handle, the record's id}; drops the message when the record is null or
    // comes from another source.
    void pushTriggerSignal(IDevHandle* handle, MyParamInterface* param, void* data) override;
    bool peekFennickMsg(FennickMsgData* out) override;
    // This channel is read only with peekFennickMsg(): does nothing, answers false.
    bool processSignalQueue() override;

    // Removes every queued message.
    void resetMsgQueue();
    size_t queuedMessageCount();

private:
    // Under the channel's one lock, the slot list's too.
    FennickFifo<FennickMsgData> m_queue{m_lock};
};
