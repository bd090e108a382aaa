// One offscreen QApplication for the whole test program, made before the first test and in UTC,
// so that dates decode the same on every machine.
#pragma once

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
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
    }
    void TearDown() override { m_application.reset(); }

private:
    std::unique_ptr<QApplication> m_application;
};
