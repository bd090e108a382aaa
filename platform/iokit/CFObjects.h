// The objects behind the CoreFoundation references of the layer (internal).
#pragma once

#include "platform/iokit/CFLayer.h"

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include <poll.h>

struct CFObject {
    CFObject() = default;
    CFObject(const CFObject&) = delete;
    CFObject& operator=(const CFObject&) = delete;
    virtual ~CFObject() = default;
    // What CFShow prints.
    virtual std::string describe() const;

    std::atomic<CFIndex> refs{1};  // the creator's reference
    bool immortal = false;         // constants: retain and release do nothing
};

struct CFStringObject : CFObject {
    explicit CFStringObject(std::string text);
    std::string describe() const override { return utf8; }

    std::string utf8;
    CFIndex utf16Length = 0;
};

// A matching dictionary: the values of its keys as text.
struct CFDictionaryObject : CFObject {
    std::string describe() const override;
    std::map<std::string, std::string> values;
};

struct CFUUIDObject : CFObject {
    explicit CFUUIDObject(const CFUUIDBytes& b) : bytes(b) { immortal = true; }
    std::string describe() const override;
    CFUUIDBytes bytes;
};

// An eventfd that a poll watches: signal() makes it readable until drain(). Without a descriptor
// (fd() < 0, when none could be made) the waiter has to look on its own now and then.
class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    int fd() const { return m_fd; }
    void signal();  // any thread
    void drain();

private:
    int m_fd;
};

// Something a run loop serves: it names what it waits on, and delivers its events on the thread
// that runs the loop.
struct CFRunLoopSourceObject : CFObject {
    // Adds the descriptors the source waits on to `fds` and lowers `timeoutMs` (-1: no limit) to
    // the time by which it must be performed; to 0 when it has an event ready.
    virtual void prepare(std::vector<pollfd>& fds, int& timeoutMs) = 0;
    // Delivers at most one event without blocking; true when it delivered one.
    virtual bool perform() = 0;
    // Makes a loop that waits on the source look at it again; any thread.
    void wake() { wakeSignal.signal(); }

    std::atomic<bool> valid{true};
    WakeSignal wakeSignal;
};

// Lowers a poll time-out (-1: none) to `ms` (ignored when negative).
inline void lowerTimeout(int& timeoutMs, int ms)
{
    if (ms >= 0 && (timeoutMs < 0 || ms < timeoutMs))
        timeoutMs = ms;
}

// The mode a source added in `mode` is kept under.
std::string cfRunLoopModeName(CFStringRef mode);
