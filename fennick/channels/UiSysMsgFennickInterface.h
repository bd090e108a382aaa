// The user-interface system-message queue, made once with the manager. It has no virtual
// destructor: only the manager, which made it, destroys it.
//
// The order of the virtual operations is the queue's binary interface. Do not reorder.
#pragma once

#include "fennick/channels/FennickMsgInterface.h"

class UiSysMsgFennickInterface {
public:
    // Queues {param, data, handle, id}.
    virtual void postMyFmxMsgDataToUi(IDevHandle* handle, FennickID id, MyParamInterface* param, void* data) = 0;
    // Takes the oldest message into `out`; false (out unchanged) when there is none.
    virtual bool peekFennickMsg(FennickMsgData* out) = 0;

protected:
    ~UiSysMsgFennickInterface() = default;
};
