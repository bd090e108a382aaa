// A window of the program against the real libTolvex and libFennick, the fake libMorvane and the
// simulated bus, in a fresh working folder (where the window keeps brintel.ini).
#pragma once

#include "vexmoor/tests/TestApplication.h"
#include "morvane/exports/MorvaneExports.h"
#include "vexmoor/tests/fake/FakeMorvaneControl.h"
#include "vexmoor/window/uvcMainWindow.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QStringList>

#include <devsim/devsim.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// The fake libMorvane's controls and exports, bound from the same library the window loads.
struct FakeMorvane {
#define FAKE_MORVANE_MEMBER(name, type) type name = nullptr;
    FAKE_MORVANE_NAMES(FAKE_MORVANE_MEMBER)
#undef FAKE_MORVANE_MEMBER
    GetHidDeviceListItemFn getHidDeviceListItem = nullptr;
    Hid_getCtrlItemBagFn hid_getCtrlItemBag = nullptr;
    void* handle = nullptr;

    bool open(const std::string& path);
    void close();
};

// A record image with everything a capture device reports.
FakeMorvaneDeviceImage captureImage(const char* name = "Fake Capture");

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the window on a library folder of vexmoor-libs/.
    uvcMainWindow* startWindow(const char* folder = "full/");
    // Closes the window: the program's shutdown.
    void closeWindow() { m_window.reset(); }
    void tick(int count = 1);

    QString text(const char* object) const;
    QStringList items(const char* object) const;
    int currentIndex(const char* object) const;
    bool isChecked(const char* object) const;
    bool isShown(const char* object) const;
    void select(const char* object, int index);
    void click(const char* object);

    // The records the fake holds for present devices, and one device's record.
    int presentRecords(CtrlItemBag** list, int max) const;
    CtrlItemBag* recordOf(IDevHandle* device) const;
    // The first present device whose path id contains `part`.
    IDevHandle* deviceWith(const std::string& part) const;
    static std::string pathIdOf(IDevHandle* device);

    // Waits (without fixed sleeps alone) until `done` holds or `ms` pass.
    static bool waitFor(const std::function<bool()>& done, int ms = 10000);
    // Plugs a model and waits until the fake has its record for a present device.
    int plug(const char* spec);

    // The text of brintel.ini in the working folder, "" when absent.
    std::string iniText() const;
    void writeIni(const std::string& text) const;
    // A value of brintel.ini ("" when absent); folder names as written (upper case).
    std::string iniValue(const std::string& folder, const std::string& key) const;
    bool iniHas(const std::string& folder, const std::string& key) const;

    FakeMorvane m_fake;
    std::unique_ptr<uvcMainWindow> m_window;
    std::string m_folder;
    std::string m_previousFolder;
};
