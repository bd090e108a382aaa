// Scope tracers: a begin line when a scope is entered and an end line when it is left, indented
// five spaces per nesting level; and a timing tracer that reports scopes slower than a threshold.
#pragma once

#include "common/debug/MyDebugLevel.h"

#include <atomic>
#include <cstdint>
#include <string>

class ITimerToolsInterface;

class AutoOutputDebugViewBase {
public:
    virtual ~AutoOutputDebugViewBase();
    AutoOutputDebugViewBase(const AutoOutputDebugViewBase&) = delete;
    AutoOutputDebugViewBase& operator=(const AutoOutputDebugViewBase&) = delete;

    // How many tracers of this deliverable are alive.
    static int getCallLevel() { return m_callLevel; }

protected:
    AutoOutputDebugViewBase(MyDebugLevel level, const char* text1, const char* text2, int line);

    // The line cut to 511 characters, after five spaces per nesting level of this tracer.
    std::string indented(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    std::string m_text1;
    std::string m_text2;
    int m_line;
    MyDebugLevel m_level;
    int m_depth; // nesting depth when this tracer was made

    static std::atomic<int> m_callLevel;
};

// "Begin\t\t<text2> ******* File=<text1>, , Line=<line> ************(<level>)" and the end line.
// Callers pass the source file as text1 and the function as text2.
class AutoOutputDebugView : public AutoOutputDebugViewBase {
public:
    AutoOutputDebugView(MyDebugLevel level, const char* text1, const char* text2, int line);
    ~AutoOutputDebugView() override;
};

// The same with "(param=<param>)" after text2.
class AutoOutputDebugViewParam : public AutoOutputDebugViewBase {
public:
    AutoOutputDebugViewParam(MyDebugLevel level, const char* text1, const char* text2, int line,
                             const char* param);
    ~AutoOutputDebugViewParam() override;

private:
    std::string m_param;
};

// At level CHECK_FUNCTION_TIME: "*** File=<text2>, Line=<line> ***Begin**** " when made, and
// "*** File=<text2>, Line=<line> **** End ******(Time:<ms>)" when the scope took more than the
// threshold. Callers pass the function as text1 and the source file as text2. Not indented.
class AutoOutputDebugProfile : public AutoOutputDebugViewBase {
public:
    AutoOutputDebugProfile(ITimerToolsInterface* timer, int thresholdMs, const char* text1,
                           const char* text2, int line);
    ~AutoOutputDebugProfile() override;

private:
    int m_thresholdMs;
    uint32_t m_startTick = 0;
    uint32_t m_endTick = 0;
    ITimerToolsInterface* m_timer;
    bool m_started = false;
};

#define MY_DEBUG_CONCAT_(a, b) a##b
#define MY_DEBUG_CONCAT(a, b) MY_DEBUG_CONCAT_(a, b)
// Traces the enclosing scope at `level`.
#define MY_DEBUG_SCOPE(level) \
    AutoOutputDebugView MY_DEBUG_CONCAT(myDebugScope_, __LINE__)((level), __FILE__, __func__, __LINE__)
// Reports the enclosing scope when it takes longer than `thresholdMs`.
#define MY_DEBUG_PROFILE(timer, thresholdMs)                                                       \
    AutoOutputDebugProfile MY_DEBUG_CONCAT(myDebugProfile_, __LINE__)((timer), (thresholdMs), __func__, \
                                                                      __FILE__, __LINE__)
