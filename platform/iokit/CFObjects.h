// The objects behind the CoreFoundation references of the layer (internal).
#pragma once

#include "platform/iokit/CFLayer.h"

#include <atomic>
#include <map>
#include <string>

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

// Something a run loop serves: it waits for events and delivers them on the thread that runs
// the loop.
struct CFRunLoopSourceObject : CFObject {
    // Waits at most waitMs (0: not at all) for an event and delivers at most one; true when it
    // delivered one.
    virtual bool perform(int waitMs) = 0;
    // Makes a perform that is waiting return soon; any thread.
    virtual void wake() = 0;

    std::atomic<bool> valid{true};
};

// The mode a source added in `mode` is kept under.
std::string cfRunLoopModeName(CFStringRef mode);
