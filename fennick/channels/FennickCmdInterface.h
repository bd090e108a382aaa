// A command channel: senders push parameter records for one consumer thread and either go on at
// once or wait, for a bounded time, until the consumer reports the command done.
//
// The order of the virtual operations is the channel's binary interface. Do not reorder.
#pragma once

#include "fennick/channels/FennickCmdData.h"
#include "fennick/channels/FennickSlotList.h"

class MyParamPoolInterface;

class FennickCmdInterface {
public:
    // A callback already connected keeps its first context.
    virtual void connectSlot(FennickSlotCallback cb, void* ctx) = 0;
    virtual void removeSlot(FennickSlotCallback cb) = 0;
    // The channel's pool; senders take their records from it.
    virtual MyParamPoolInterface* getMyParamPoolInterface() = 0;
    // Queues the command and returns at once. A null record is refused.
    virtual void pushTriggerSignalNoWait(MyParamInterface* param) = 0;
    // Queues the command and waits until the consumer completes it, the channel is stopped, or the
    // wait gives up (at most 11 waits of 500 ms, 5.5 s in all). A null record returns at once.
    virtual void pushTriggerSignalAndWaitComplete(MyParamInterface* param) = 0;
    // Takes the oldest command into `out`; false (out unchanged) when there is none. The consumer
    // calls out->onProcessComplete() when the command is done.
    virtual bool peekFennickCmd(FennickCmdData* out) = 0;
    // Sets the clear-all event (no wait of this library watches it).
    virtual void clearAllWaitCmd() = 0;
    // Releases every waiting sender, now and for good.
    virtual void stopWaitCmdComplete() = 0;

    virtual ~FennickCmdInterface() = default;
};

class FennickCmdInterfaceBase : public FennickCmdInterface {};
