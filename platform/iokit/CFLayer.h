// The CoreFoundation operations the hot-plug code uses: reference-counted objects, strings,
// UUID constants and per-thread run loops with sources.
//
// Objects follow the create/get rule: a function with Create or Copy in its name hands out a
// reference the caller releases with CFRelease; a Get function hands out one it does not own.
// Every function accepts null where an object is expected and then does nothing (or answers 0 /
// false), so a failed create never becomes a crash further down.
//
// Run loops: each thread has one (CFRunLoopGetCurrent). CFRunLoopRun runs the calling thread's
// loop in the default mode until CFRunLoopStop or until the mode has no sources left; sources are
// served one event at a time, and a run with nothing to do sleeps until a source has an event, a
// stop arrives or its sources change. Unlike a stop on a loop that is not running, which would
// otherwise be lost, a stop that arrives before the loop runs ends the next run at once.
#pragma once

#include <cstddef>
#include <cstdint>

typedef unsigned char Boolean;
typedef long CFIndex;
typedef uint32_t CFStringEncoding;
typedef double CFTimeInterval;
typedef uint8_t UInt8;
typedef uint16_t UInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;

struct CFObject;
struct CFStringObject;
struct CFDictionaryObject;
struct CFUUIDObject;
struct CFRunLoopObject;
struct CFRunLoopSourceObject;
struct CFAllocatorObject;

typedef const void* CFTypeRef;
typedef const CFStringObject* CFStringRef;
typedef CFDictionaryObject* CFMutableDictionaryRef;
typedef const CFDictionaryObject* CFDictionaryRef;
typedef const CFUUIDObject* CFUUIDRef;
typedef CFRunLoopObject* CFRunLoopRef;
typedef CFRunLoopSourceObject* CFRunLoopSourceRef;
typedef const CFAllocatorObject* CFAllocatorRef;

constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;

constexpr CFStringEncoding kCFStringEncodingASCII = 0x0600;
constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;

// ---- Objects

// Adds a reference; returns obj.
CFTypeRef CFRetain(CFTypeRef obj);
// Drops a reference; the object goes with the last one.
void CFRelease(CFTypeRef obj);
// The number of references (0 for null).
CFIndex CFGetRetainCount(CFTypeRef obj);
// Writes a description of the object and a line break to standard error: a string's text,
// "(null)" for null.
void CFShow(CFTypeRef obj);

// ---- Strings

// A string from zero-terminated text in the encoding: null when the text is null or not valid in
// it (a byte above 0x7f in ASCII, a broken sequence in UTF-8).
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* text, CFStringEncoding encoding);
// The length in UTF-16 units.
CFIndex CFStringGetLength(CFStringRef s);
// The most bytes `length` UTF-16 units can take in the encoding (without the terminator).
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
// Copies the text, zero-terminated, into buffer (size bytes). False, with an empty buffer, when it
// does not fit or cannot be written in the encoding.
Boolean CFStringGetCString(CFStringRef s, char* buffer, CFIndex size, CFStringEncoding encoding);

// ---- UUIDs

struct CFUUIDBytes {
    UInt8 byte0, byte1, byte2, byte3, byte4, byte5, byte6, byte7;
    UInt8 byte8, byte9, byte10, byte11, byte12, byte13, byte14, byte15;
};
// The bytes of a UUID constant (all zero for null).
CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid);
bool operator==(const CFUUIDBytes& a, const CFUUIDBytes& b);

// ---- Run loops

// The mode CFRunLoopRun runs in; sources added for the common modes count as added to it.
extern const CFStringRef kCFRunLoopDefaultMode;
extern const CFStringRef kCFRunLoopCommonModes;

enum : SInt32 {
    kCFRunLoopRunFinished = 1,       // the mode has no sources
    kCFRunLoopRunStopped = 2,        // CFRunLoopStop
    kCFRunLoopRunTimedOut = 3,
    kCFRunLoopRunHandledSource = 4,  // returnAfterSourceHandled and a source delivered an event
};

// The calling thread's run loop, made on first use; it lives as long as the thread (or longer,
// while retained).
CFRunLoopRef CFRunLoopGetCurrent();
// Adds / removes a source (the loop retains the sources it holds). Adding one twice changes
// nothing.
void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode);
void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode);
Boolean CFRunLoopContainsSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode);
// Runs the calling thread's loop in the default mode until stopped or out of sources.
void CFRunLoopRun();
// Runs the calling thread's loop in the mode for at most `seconds`; returns why it ended.
SInt32 CFRunLoopRunInMode(CFStringRef mode, CFTimeInterval seconds, Boolean returnAfterSourceHandled);
// Ends the loop's current run after the event being delivered, or its next run at once.
// Callable from any thread.
void CFRunLoopStop(CFRunLoopRef rl);
// Invalidates a source: every loop drops it and it delivers nothing more.
void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source);
Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef source);
