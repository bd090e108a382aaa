// Message channels: notices from the code that does the work to whoever listens. A sender takes a
// record from the channel's pool, pushes it with an optional data pointer and goes on at once; a
// receiver pulls messages one by one or lets the channel call its connected callbacks, on the
// thread that asks for the delivery.
//
// The order of the virtual operations is the channel's binary interface. Do not reorder.
#pragma once

#include "fennick/channels/FennickSlotList.h"
#include "fennick/params/MyParamInterface.h"

class MyParamPoolInterface;

// The envelope of one message. Nothing in it is owned: the record belongs to its pool, the data
// to the sender.
struct FennickMsgData {
    MyParamInterface* m_param = nullptr;
    void* m_data = nullptr;
    IDevHandle* m_handle = nullptr;
    FennickID m_id = FENNICK_ID_NONE;
};

class FennickMsgInterface {
public:
    // A callback already connected keeps its first context.
    virtual void connectSlot(FennickSlotCallback cb, void* ctx) = 0;
    virtual void removeSlot(FennickSlotCallback cb) = 0;
    virtual MyParamPoolInterface* getMyParamPoolInterface() = 0;
    virtual void pushTriggerSignal(IDevHandle* handle, MyParamInterface* param, void* data) = 0;
    // Takes the oldest message into `out`; false (out unchanged) when there is none.
    virtual bool peekFennickMsg(FennickMsgData* out) = 0;
    // Delivers the oldest message to the callbacks; false when there is none.
    virtual bool processSignalQueue() = 0;

    virtual ~FennickMsgInterface() = default;
};

class FennickMsgInterfaceBase : public FennickMsgInterface {};
