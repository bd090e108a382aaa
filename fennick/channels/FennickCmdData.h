// The envelope of one command on a command channel.
//
// A command that a sender waits for gets a done event from the channel's condition. The event
// belongs to the command, not to one envelope object: the queued envelope, the waiting sender and
// every copy handed to a consumer share it, and the last of them to go closes it. The envelope
// also keeps the condition alive until then, so a consumer's copy may outlive the channel.
#pragma once

#include "fennick/params/MyParamInterface.h"

#include <cstdint>
#include <memory>

class IConditionBase;
class MyOsEvent;
struct FennickCmdData;

using FennickCmdDoneCallback = void (*)(FennickCmdData* cmd, void* ctx);

// How long a sender waits for its command: up to `slices` waits of `sliceMs`, in all at most
// slices x sliceMs, however often other events of the channel wake it.
struct FennickCmdWaitLimits {
    unsigned int sliceMs = 500;
    int slices = 11;
};

struct FennickCmdData {
    CmdMsgSource m_source = CMD_MSG_SRC_NONE;
    FennickID m_id = FENNICK_ID_NONE;
    MyParamInterface* m_param = nullptr; // owned by the pool it came from
    int32_t m_reserved = 0;
    FennickCmdDoneCallback m_doneCallback = nullptr; // never set by this library
    void* m_doneCallbackCtx = nullptr;
    MyOsEvent* m_doneEvent = nullptr;     // only for a command that a sender waits for
    IConditionBase* m_condition = nullptr; // the channel's condition, null when nobody waits

    FennickCmdData() = default;
    FennickCmdData(const FennickCmdData&) = default;
    FennickCmdData& operator=(const FennickCmdData&) = default;
    ~FennickCmdData() = default;

    // A command that nobody waits for (cond null), or one with a done event made by cond; the
    // caller keeps cond alive as long as any holder of the event.
    FennickCmdData(MyParamInterface* param, IConditionBase* cond, FennickCmdDoneCallback cb, void* cbCtx);
    // The same, sharing ownership of the condition with the done event.
    FennickCmdData(MyParamInterface* param, std::shared_ptr<IConditionBase> cond, FennickCmdDoneCallback cb,
                   void* cbCtx);

    // Waits for the done event or `stop` (either may be null), at most limits.slices waits of
    // limits.sliceMs and never longer than their total. True when the done or stop event ended the
    // wait, false when it gave up or there was nothing to wait for.
    bool waitCmdComplete(MyOsEvent* stop, const FennickCmdWaitLimits& limits = {}) const;

    // By the consumer: sets the done event when the command has one.
    void onProcessComplete();

private:
    struct DoneEvent;
    void attachDoneEvent(IConditionBase* cond, std::shared_ptr<IConditionBase> keep);

    std::shared_ptr<DoneEvent> m_eventOwner;
};
