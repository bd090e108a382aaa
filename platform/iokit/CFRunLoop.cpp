// Per-thread run loops serving run-loop sources.
#include "platform/iokit/CFObjects.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <sys/eventfd.h>
#include <unistd.h>

namespace {

struct ConstantString : CFStringObject {
    explicit ConstantString(const char* text) : CFStringObject(text) { immortal = true; }
};

const ConstantString kDefaultMode("kCFRunLoopDefaultMode");
const ConstantString kCommonModes("kCFRunLoopCommonModes");

// How often a loop looks at its stop flag and sources when some wake-up has no descriptor.
constexpr int kNoDescriptorSliceMs = 100;

}  // namespace

WakeSignal::WakeSignal() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal()
{
    if (m_fd >= 0)
        close(m_fd);
}

void WakeSignal::signal()
{
    const uint64_t one = 1;
    while (m_fd >= 0 && write(m_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void WakeSignal::drain()
{
    uint64_t count = 0;
    while (m_fd >= 0 && read(m_fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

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
    int runs = 0;  // runs in progress (nested ones included)
    // A stop, or a change of the sources, for a run that waits.
    WakeSignal wake;

    // Under the mutex.
    void wakeRun()
    {
        if (runs > 0)
            wake.signal();
    }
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

// Waits at most timeoutMs (-1: until something happens) for the loop's wake-up or a source's
// descriptors, then lets the first source that has an event deliver it; true when one did.
bool waitAndPerform(CFRunLoopRef rl, const std::vector<CFRunLoopSourceRef>& active, int timeoutMs)
{
    std::vector<pollfd> fds;
    std::vector<std::size_t> wakeAt;  // where each source's wake-up stands in fds
    fds.push_back({rl->wake.fd(), POLLIN, 0});
    bool everyWakeUpSeen = rl->wake.fd() >= 0;
    for (CFRunLoopSourceRef s : active) {
        wakeAt.push_back(fds.size());
        fds.push_back({s->wakeSignal.fd(), POLLIN, 0});
        everyWakeUpSeen = everyWakeUpSeen && s->wakeSignal.fd() >= 0;
        s->prepare(fds, timeoutMs);
    }
    if (!everyWakeUpSeen)
        lowerTimeout(timeoutMs, kNoDescriptorSliceMs);
    // Descriptors below 0 are left out by poll; an interrupted wait just looks again.
    if (poll(fds.data(), fds.size(), timeoutMs) > 0) {
        if (fds[0].revents & POLLIN)
            rl->wake.drain();
        for (std::size_t i = 0; i < active.size(); ++i) {
            if (fds[wakeAt[i]].revents & POLLIN)
                active[i]->wakeSignal.drain();
        }
    }
    for (CFRunLoopSourceRef s : active) {
        if (s->valid && s->perform())
            return true;
    }
    return false;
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
    // A run that waits on another thread serves it too.
    rl->wakeRun();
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
                // A run that is waiting on it looks at its sources again.
                rl->wakeRun();
                break;
            }
        }
    }
    if (removed)
        CFRelease(removed);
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

    struct Running {
        CFRunLoopRef rl;
        explicit Running(CFRunLoopRef loop) : rl(loop)
        {
            std::lock_guard<std::mutex> lock(rl->mutex);
            ++rl->runs;
        }
        ~Running()
        {
            std::lock_guard<std::mutex> lock(rl->mutex);
            --rl->runs;
        }
    } running(rl);

    // The first pass serves the sources even when the time is up already.
    for (bool first = true;; first = false) {
        std::vector<CFRunLoopSourceRef> active;
        std::vector<CFRunLoopSourceRef> dropped;
        SInt32 ended = 0;
        {
            std::lock_guard<std::mutex> lock(rl->mutex);
            if (rl->stopPending) {
                rl->stopPending = false;
                ended = kCFRunLoopRunStopped;
            } else {
                active = rl->takeSources(name, dropped);
                if (active.empty())
                    ended = kCFRunLoopRunFinished;
            }
        }
        releaseAll(dropped);
        if (ended)
            return ended;
        int timeoutMs = -1;
        if (!unlimited) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 && !first) {
                releaseAll(active);
                return kCFRunLoopRunTimedOut;
            }
            timeoutMs = static_cast<int>(std::clamp<int64_t>(left, 0, INT32_MAX));
        }
        const bool handled = waitAndPerform(rl, active, timeoutMs);
        releaseAll(active);
        // A stop that came meanwhile still ends the next run.
        if (handled && returnAfterSourceHandled)
            return kCFRunLoopRunHandledSource;
    }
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
    std::lock_guard<std::mutex> lock(rl->mutex);
    rl->stopPending = true;
    rl->wakeRun();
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
