// One offscreen QApplication for the whole test program, made before the first test and in UTC,
// so that dates decode the same on every machine.
#pragma once

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <ctime>
#include <memory>

class TestApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "vexmoor_tests";
        static char* argv[] = {name, nullptr};
        m_application = std::make_unique<QApplication>(argc, argv);
        keepLoaded();
    }
    void TearDown() override { m_application.reset(); }

private:
    // The libraries the windows load stay mapped for the whole run (as they would in a program
    // that loads them once): the leak checker then sees their static data, which dlclose would
    // leave behind unreachable, and names their frames.
    static void keepLoaded();

    std::unique_ptr<QApplication> m_application;
};
