// The IOKit side of the hot-plug thread: set-up and first walk of the attached USB devices,
// the run loop on which later arrivals and removals come, and the watch list of the devices of
// the enumerated groups (3 and 4 of the device table).
//
// The IOKit objects (notification port, its source, the run loop serving it, the first-match
// iterator) are process-wide, one hot-plug thread per process; they are guarded by a mutex,
// since the stop comes from the closing thread. Everything else runs on the hot-plug thread.
#pragma once

#include "platform/iokit/IOKitLayer.h"

#include <map>
#include <string>

class DeviceVidPidDbInterface;
class IPnpChangeCallback;
class ISystemDeviceEnumTools;
class ITimerToolsInterface;
class SystemDeviceEnumToolsMac;
struct MyMacUsbPrivateData;

class MacUsbPnpTools {
public:
    // Keeps its arguments and does the set-up and first walk (initUsbDeviceListMac).
    MacUsbPnpTools(std::map<void*, IPnpChangeCallback*>* callbacks, DeviceVidPidDbInterface* db,
                   ISystemDeviceEnumTools* registry, ITimerToolsInterface* timer);
    // Deletes the watched records, releases the IOKit objects and puts the previous SIGINT
    // disposition back.
    ~MacUsbPnpTools();
    MacUsbPnpTools(const MacUsbPnpTools&) = delete;
    MacUsbPnpTools& operator=(const MacUsbPnpTools&) = delete;

    // Set-up and first walk: 0, or -1 when no notifications could be set up.
    int initUsbDeviceListMac();
    // Runs the thread's run loop until stopped; at once when the set-up failed.
    int detectUsbDeviceMac();
    // Ends detectUsbDeviceMac from another thread; also before it runs, and harmless when the
    // set-up failed or has been undone.
    static void stopCFRunLoop();

    static void dralDeviceAdded(void* refCon, io_iterator_t iterator);
    static void dralDeviceRemoveNotification(void* refCon, io_service_t service, natural_t messageType,
                                             void* messageArgument);
    // Reads location id, address, vendor and product id. False when the location id cannot be
    // read: without it the device's path id would not be its own.
    bool fillMyMacUsbPrivateData(MyMacUsbPrivateData* rec);
    // Group 4 or group 3 of the device table.
    static bool isMatchingVidPid(int vid, int pid);
    void notifyDeviceAdded(const char* pathId);
    void notifyDeviceRemoved(const char* pathId);
    void deletePnpNotifyMap();
    // SIGINT: counts the interrupt and, when PNP_MSG is on, writes "\nInterrupted.\n" with write(2).
    static void dralSignalHandler(int);
    static void myCancel(void*, CFRunLoopRef, CFStringRef) {}
    void notifyApQueryClose() {}

    bool isFirstWalkDone() const { return m_bFirstWalkDone; }
    bool isSetUp() const { return m_bOwnsIoKit; }
    size_t getWatchCount() const { return m_watchList.size(); }
    // Interrupts seen by the handler since the process started.
    static unsigned getInterruptCount();

private:
    void teardownIoKit();

    bool m_bFirstWalkDone = false;
    ITimerToolsInterface* m_timer;
    ISystemDeviceEnumTools* m_registry;
    SystemDeviceEnumToolsMac* m_registryMac;
    std::map<std::string, MyMacUsbPrivateData*> m_watchList;  // owned records
    bool m_bOwnsIoKit = false;

    static std::map<void*, IPnpChangeCallback*>* m_callbackMap;
    static DeviceVidPidDbInterface* m_devDbInterface;
};

// UTF-8 text of a string; "" when it has none.
std::string CFStringRefToStdString(CFStringRef s);
