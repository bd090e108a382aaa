// Per-thread run loops serving run-loop sources.
#include "platform/iokit/CFObjects.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

struct ConstantString : CFStringObject {
    explicit ConstantString(const char* text) : CFStringObject(text) { immortal = true; }
};

const ConstantString kDefaultMode("kCFRunLoopDefaultMode");
const ConstantString kCommonModes("kCFRunLoopCommonModes");

// How long one source waits for an event before the loop looks at its stop flag again; a stop
// also wakes the waiting source, so this only bounds the cost of a lost wake-up.
constexpr int kSliceMs = 100;

}  // namespace

const CFStringRef kCFRunLoopDefaultMode = &kDefaultMode;
const CFStringRef kCFRunLoopCommonModes = &kCommonModes;

std::string cfRunLoopModeName(CFStringRef mode)
{
    if (!mode || mode == kCFRunLoopCommonModes)
        return kCFRunLoopDefaultMode->utf8;
    return mode->utf8;
}

struct CFRunLoopObject : CFObject {
    ~CFRunLoopObject() override
    {
        for (auto& entry : sources)
            CFRelease(entry.second);
    }

    std::string describe() const override { return "<CFRunLoop>"; }

    // The valid sources of a mode, retained for the caller; drops the invalid ones of every mode
    // into `dropped` (to be released outside the lock).
    std::vector<CFRunLoopSourceRef> takeSources(const std::string& mode, std::vector<CFRunLoopSourceRef>& dropped)
    {
        std::vector<CFRunLoopSourceRef> out;
        for (auto it = sources.begin(); it != sources.end();) {
            if (!it->second->valid) {
                dropped.push_back(it->second);
                it = sources.erase(it);
                continue;
            }
            if (it->first == mode) {
                CFRetain(it->second);
                out.push_back(it->second);
            }
            ++it;
        }
        return out;
    }

    std::mutex mutex;
    std::vector<std::pair<std::string, CFRunLoopSourceRef>> sources;  // retained
    bool stopPending = false;
};

namespace {

struct CurrentRunLoop {
    ~CurrentRunLoop() { CFRelease(loop); }
    CFRunLoopRef loop = nullptr;
};

void releaseAll(std::vector<CFRunLoopSourceRef>& list)
{
    for (CFRunLoopSourceRef s : list)
        CFRelease(s);
    list.clear();
}

}  // namespace

CFRunLoopRef CFRunLoopGetCurrent()
{
    thread_local CurrentRunLoop current;
    if (!current.loop)
        current.loop = new CFRunLoopObject();
    return current.loop;
}

void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode)
{
    if (!rl || !source || !source->valid)
        return;
    const std::string name = cfRunLoopModeName(mode);
    std::lock_guard<std::mutex> lock(rl->mutex);
    for (const auto& entry : rl->sources) {
        if (entry.first == name && entry.second == source)
            return;
    }
    CFRetain(source);
    rl->sources.emplace_back(name, source);
}

void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode)
{
    if (!rl || !source)
        return;
    const std::string name = cfRunLoopModeName(mode);
    CFRunLoopSourceRef removed = nullptr;
    {
        std::lock_guard<std::mutex> lock(rl->mutex);
        for (auto it = rl->sources.begin(); it != rl->sources.end(); ++it) {
            if (it->first == name && it->second == source) {
                removed = it->second;
                rl->sources.erase(it);
                break;
            }
        }
    }
    if (removed) {
        // A run that is waiting on it looks at its sources again.
        removed->wake();
        CFRelease(removed);
    }
}

Boolean CFRunLoopContainsSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode)
{
    if (!rl || !source)
        return false;
    const std::string name = cfRunLoopModeName(mode);
    std::lock_guard<std::mutex> lock(rl->mutex);
    for (const auto& entry : rl->sources) {
        if (entry.first == name && entry.second == source)
            return entry.second->valid;
    }
    return false;
}

SInt32 CFRunLoopRunInMode(CFStringRef mode, CFTimeInterval seconds, Boolean returnAfterSourceHandled)
{
    using Clock = std::chrono::steady_clock;
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    const std::string name = cfRunLoopModeName(mode);
    // Beyond a day counts as "no time limit".
    const bool unlimited = seconds > 86400.0;
    const Clock::time_point deadline =
        unlimited ? Clock::time_point::max()
                  : Clock::now() + std::chrono::microseconds(static_cast<int64_t>(std::max(0.0, seconds) * 1e6));

    std::vector<CFRunLoopSourceRef> dropped;
    std::unique_lock<std::mutex> lock(rl->mutex);
    SInt32 result = kCFRunLoopRunTimedOut;
    bool first = true;
    for (;;) {
        if (rl->stopPending) {
            rl->stopPending = false;
            result = kCFRunLoopRunStopped;
            break;
        }
        std::vector<CFRunLoopSourceRef> active = rl->takeSources(name, dropped);
        if (active.empty()) {
            result = kCFRunLoopRunFinished;
            break;
        }
        int waitMs = kSliceMs;
        if (!unlimited) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 && !first) {
                releaseAll(active);
                result = kCFRunLoopRunTimedOut;
                break;
            }
            waitMs = static_cast<int>(std::clamp<int64_t>(left, 0, kSliceMs));
        }
        first = false;
        lock.unlock();
        releaseAll(dropped);
        bool handled = false;
        const int each = active.size() == 1 ? waitMs : std::min(waitMs, 10);
        for (CFRunLoopSourceRef s : active) {
            if (s->valid && s->perform(each)) {
                handled = true;
                break;
            }
        }
        releaseAll(active);
        lock.lock();
        if (handled && returnAfterSourceHandled) {
            result = kCFRunLoopRunHandledSource;
            // A stop that came meanwhile still ends the next run.
            break;
        }
    }
    lock.unlock();
    releaseAll(dropped);
    return result;
}

void CFRunLoopRun()
{
    SInt32 result;
    do {
        result = CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1e10, false);
    } while (result != kCFRunLoopRunStopped && result != kCFRunLoopRunFinished);
}

void CFRunLoopStop(CFRunLoopRef rl)
{
    if (!rl)
        return;
    std::vector<CFRunLoopSourceRef> toWake;
    {
        std::lock_guard<std::mutex> lock(rl->mutex);
        rl->stopPending = true;
        for (const auto& entry : rl->sources) {
            CFRetain(entry.second);
            toWake.push_back(entry.second);
        }
    }
    for (CFRunLoopSourceRef s : toWake)
        s->wake();
    releaseAll(toWake);
}

void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source)
{
    if (!source)
        return;
    source->valid = false;
    source->wake();
}

Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef source)
{
    return source && source->valid;
}
