// The condition of a command channel as its envelopes see it: every operation goes to the real
// condition, and the channel keeps here the events it makes from it.
//
// A done event (createEvent) has two holders, the waiting sender and the consumer of the command.
// It is closed as soon as both are done with it: the sender when it leaves its wait
// (senderLeft), the consumer when it completes the command (setEvent). The channel's own events
// (createChannelEvent) stay until the channel goes.
// An event this object does not hold (never made here, or already closed) is ignored by
// setEvent, resetEvent and closeHandle, so a late completion cannot touch a freed event.
//
// When its channel goes, the object is retired rather than freed: it closes every event and lets
// the real condition go, and stays (empty) until the library is unloaded, so that a consumer's
// copy of an envelope completed after its channel is gone finds an object that ignores it.
#pragma once

#include "common/sync/ConditionLinux.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>

class FennickCmdCondition : public IConditionBase {
public:
    explicit FennickCmdCondition(std::shared_ptr<IConditionBase> condition);
    ~FennickCmdCondition() override;
    // The end of a channel's condition: every event closed, the real condition let go, the
    // object itself kept until the library goes.
    static void retire(std::unique_ptr<FennickCmdCondition> condition);
    FennickCmdCondition(const FennickCmdCondition&) = delete;
    FennickCmdCondition& operator=(const FennickCmdCondition&) = delete;

    // A done event for one waited-for command, held for its sender and its consumer.
    MyOsEvent* createEvent() override;
    // An event of the channel itself, held until the channel goes.
    MyOsEvent* createChannelEvent();
    // The sender of the command behind this done event has left its wait.
    void senderLeft(MyOsEvent* doneEvent);

    void closeHandle(MyOsEvent* event) override;
    // On a done event, the consumer's completion: sets it, then lets it go if its sender has left.
    void setEvent(MyOsEvent* event) override;
    void resetEvent(MyOsEvent* event) override;
    BoostMutex* getMutex() override;
    MyOsEvent* waitForSingleObject_1(MyOsEvent* event, unsigned int ms) override;
    MyOsEvent* waitForMultipleObjects_1(int count, MyOsEvent** events, unsigned int ms) override;
    MyOsEvent* waitForSingleObject_2(BoostMutex* held, MyOsEvent* event, unsigned int ms) override;
    MyOsEvent* waitForMultipleObjects_2(BoostMutex* held, int count, MyOsEvent** events, unsigned int ms) override;

    // How many done events are still held.
    size_t doneEventCount();

private:
    struct Holders {
        bool channel = false; // one of the channel's own events
        bool sender = true;
        bool consumer = true;
    };
    using EventMap = std::unordered_map<MyOsEvent*, Holders>;

    MyOsEvent* hold(const Holders& holders);
    // `holder` (null: every holder) is done with the event, which is set first when asked; the
    // event is closed once nobody holds it. An event not held here is left alone.
    void letGo(MyOsEvent* event, bool Holders::*holder, bool setFirst);

    std::shared_ptr<IConditionBase> m_condition;
    std::mutex m_mutex;
    EventMap m_events;
};
