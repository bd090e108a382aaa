// Switches debug levels on for a test's scope, through a debug manager of its own, so that the
// levelled lines reach standard output where the test captures them.
#pragma once

#include "common/debug/DebugManager.h"
#include "common/debug/MyDebug.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

class DebugLogCapture {
public:
    explicit DebugLogCapture(std::initializer_list<MyDebugLevel> levels)
    {
        for (MyDebugLevel level : levels)
            m_manager.enableDebug(level, true);
        m_previous = MyDebug::getDebugInterface();
        MyDebug::setDebugInterface(&m_manager);
        testing::internal::CaptureStdout();
    }
    ~DebugLogCapture()
    {
        if (!m_taken)
            testing::internal::GetCapturedStdout();
        MyDebug::setDebugInterface(m_previous);
    }
    DebugLogCapture(const DebugLogCapture&) = delete;
    DebugLogCapture& operator=(const DebugLogCapture&) = delete;

    // What was printed so far; ends the capture.
    std::string take()
    {
        m_taken = true;
        return testing::internal::GetCapturedStdout();
    }

private:
    DebugManager m_manager;
    IDebugManager* m_previous = nullptr;
    bool m_taken = false;
};
