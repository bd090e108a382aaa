/*
 * Wraps a real condition and records who still needs each event made through it. Events enter the
 * map in hold and leave it through letGo, which closes an event once its last holder is gone, or
 * all together when the channel is retired. One mutex guards the map and also covers setting,
 * resetting and closing, so an event found in the map stays open while it is used. Waits go
 * straight to the real condition without that mutex.
 */
#include "fennick/channels/FennickCmdCondition.h"

#include <utility>
#include <vector>

FennickCmdCondition::FennickCmdCondition(std::shared_ptr<IConditionBase> condition)
    : m_condition(std::move(condition))
{
}

FennickCmdCondition::~FennickCmdCondition()
{
    // After retire the map is empty, so the null m_condition is not touched here.
    for (const auto& [event, holders] : m_events)
        m_condition->closeHandle(event);
}

void FennickCmdCondition::retire(std::unique_ptr<FennickCmdCondition> condition)
{
    if (!condition)
        return;
    // Takes over the reference so that the real condition is let go when this function returns,
    // after both mutexes are released.
    std::shared_ptr<IConditionBase> real;
    {
        std::lock_guard<std::mutex> lock(condition->m_mutex);
        for (const auto& [event, holders] : condition->m_events)
            condition->m_condition->closeHandle(event);
        // With the map empty, a late setEvent, resetEvent or closeHandle finds nothing and returns
        // before it reaches m_condition, which is null from the next line on.
        condition->m_events.clear();
        real = std::move(condition->m_condition);
    }
    // Retired conditions are a few dozen bytes each, one per channel that has gone.
    static std::mutex retiredMutex;
    static std::vector<std::unique_ptr<FennickCmdCondition>> retired;
    std::lock_guard<std::mutex> lock(retiredMutex);
    retired.push_back(std::move(condition));
}

MyOsEvent* FennickCmdCondition::hold(const Holders& holders)
{
    MyOsEvent* event = m_condition->createEvent();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.emplace(event, holders);
    return event;
}

MyOsEvent* FennickCmdCondition::createEvent()
{
    return hold(Holders{});
}

MyOsEvent* FennickCmdCondition::createChannelEvent()
{
    // Only the channel flag is set. setEvent clears just the consumer flag, so such an event can
    // be set repeatedly and stays open until closeHandle or the end of the channel.
    return hold(Holders{true, false, false});
}

// For a done event the order of the two sides does not matter. If the consumer completes first,
// the event is set and stays open for the sender until senderLeft closes it. If the sender gave up
// first, the later setEvent sets the event and closes it in the same call.
void FennickCmdCondition::letGo(MyOsEvent* event, bool Holders::*holder, bool setFirst)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_events.find(event);
    if (it == m_events.end())
        return;
    // Under the lock, so that the event cannot be closed under the set.
    if (setFirst)
        m_condition->setEvent(event);
    Holders& holders = it->second;
    if (holder)
        holders.*holder = false;
    else
        holders = Holders{false, false, false};
    if (holders.channel || holders.sender || holders.consumer)
        return;
    m_condition->closeHandle(event);
    m_events.erase(it);
}

void FennickCmdCondition::senderLeft(MyOsEvent* doneEvent)
{
    letGo(doneEvent, &Holders::sender, false);
}

void FennickCmdCondition::closeHandle(MyOsEvent* event)
{
    letGo(event, nullptr, false);
}

void FennickCmdCondition::setEvent(MyOsEvent* event)
{
    letGo(event, &Holders::consumer, true);
}

void FennickCmdCondition::resetEvent(MyOsEvent* event)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_events.count(event))
        m_condition->resetEvent(event);
}

BoostMutex* FennickCmdCondition::getMutex()
{
    return m_condition ? m_condition->getMutex() : nullptr;
}

MyOsEvent* FennickCmdCondition::waitForSingleObject_1(MyOsEvent* event, unsigned int ms)
{
    // Waits do not take m_mutex: setEvent needs it, so a wait holding it would keep out the very
    // call that should end it. A retired object returns null, as if no event had come.
    return m_condition ? m_condition->waitForSingleObject_1(event, ms) : nullptr;
}

MyOsEvent* FennickCmdCondition::waitForMultipleObjects_1(int count, MyOsEvent** events, unsigned int ms)
{
    return m_condition ? m_condition->waitForMultipleObjects_1(count, events, ms) : nullptr;
}

MyOsEvent* FennickCmdCondition::waitForSingleObject_2(BoostMutex* held, MyOsEvent* event, unsigned int ms)
{
    return m_condition ? m_condition->waitForSingleObject_2(held, event, ms) : nullptr;
}

MyOsEvent* FennickCmdCondition::waitForMultipleObjects_2(BoostMutex* held, int count, MyOsEvent** events,
                                                       unsigned int ms)
{
    return m_condition ? m_condition->waitForMultipleObjects_2(held, count, events, ms) : nullptr;
}

size_t FennickCmdCondition::doneEventCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t count = 0;
    // Adds 1 for each event without the channel flag: two channel events and one pending command
    // give 1.
    for (const auto& [event, holders] : m_events)
        count += !holders.channel;
    return count;
}
