// The user-interface work channel, made once with the manager. It keeps only messages whose
// record comes from the device (source 2) or the user-interface work source (6), and is read by
// pulling: processSignalQueue() delivers nothing.
#pragma once

#include "common/sync/BoostMutexGuard.h"
#include "fennick/channels/FennickMsgInterface.h"
#include "fennick/params/MyParamPool.h"

#include <deque>
#include <memory>

class UiWorkThreadFennickImpl : public FennickMsgInterfaceBase {
public:
    UiWorkThreadFennickImpl();
    ~UiWorkThreadFennickImpl() override;
    UiWorkThreadFennickImpl(const UiWorkThreadFennickImpl&) = delete;
    UiWorkThreadFennickImpl& operator=(const UiWorkThreadFennickImpl&) = delete;

    void connectSlot(FennickSlotCallback cb, void* ctx) override;
    void removeSlot(FennickSlotCallback cb) override;
    MyParamPoolInterface* getMyParamPoolInterface() override;
    // Queues {param, data, handle, the record's id}; drops the message when the record is null or
    // comes from another source.
    void pushTriggerSignal(IDevHandle* handle, MyParamInterface* param, void* data) override;
    bool peekFennickMsg(FennickMsgData* out) override;
    // This channel is read only with peekFennickMsg(): does nothing, answers false.
    bool processSignalQueue() override;

    void iteratorCallback(IDevHandle* handle, MyParamInterface* param, void* data);
    // Removes every queued message.
    void resetMsgQueue();
    size_t queuedMessageCount();

private:
    BoostMutexRecursive m_lock;
    std::deque<FennickMsgData> m_queue;
    std::unique_ptr<MyParamPool> m_pool;
    FennickSlotList m_slots;
};
