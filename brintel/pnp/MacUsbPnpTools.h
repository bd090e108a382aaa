// The IOKit side of the program's hot-plug thread: first-match notifications of every USB device,
// a termination notice for each supported one (the 15 pairs the hot-plug code watches), and the
// run loop on which both arrive. Each event goes to the enumerator as a path text
// ("USB#VID_xxxx&PID_xxxx"), which updates its registry and calls the hot-plug callback.
//
// Everything runs on the hot-plug thread except stopCFRunLoop, which the closing thread calls. A
// stop that comes before the run loop runs (even before it is set up) is kept: the run then ends
// at once.
#pragma once

#include "brintel/enumeration/EnumIdentity.h"
#include "platform/iokit/IOKitLayer.h"

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

class IPnpDevHwCtrl;  // passed through, never used
class ISystemDeviceEnumTools;
class ITimerToolsInterface;
class UIPnpChangeCallback;
struct MyMacUsbPrivateData;

class MacUsbPnpTools {
public:
    // Keeps its arguments; sets nothing up with IOKit.
    MacUsbPnpTools(UIPnpChangeCallback* callback, ISystemDeviceEnumTools* enumerator, ITimerToolsInterface* timer,
                   IPnpDevHwCtrl* hw);
    // Releases the notifications, the port and the records of the devices still watched, and puts
    // the previous SIGINT disposition back. The run loop must have ended.
    ~MacUsbPnpTools();
    MacUsbPnpTools(const MacUsbPnpTools&) = delete;
    MacUsbPnpTools& operator=(const MacUsbPnpTools&) = delete;

    // Set-up, the walk of the devices already attached (watched, not announced) and the run loop,
    // until stopCFRunLoop. -1 when no notifications can be set up.
    int detectUsbDeviceMac();
    // Ends detectUsbDeviceMac from another thread, also before it has begun.
    void stopCFRunLoop();

    static void dralDeviceAdded(void* refCon, io_iterator_t iterator);
    static void dralDeviceNotification(void* refCon, io_service_t service, natural_t messageType, void* argument);
    // The location id (the record fails without it), then the vendor and product id.
    bool fillMyMacUsbPrivateData(MyMacUsbPrivateData* rec);
    // One of the 15 pairs the hot-plug code watches (ids and text equal).
    static bool isMatchingVidPid(EnumVidPidPair& pair);
    void notifyDeviceAdded(const char* path);
    void notifyDeviceRemoved(const char* path);
    // SIGINT: logs "\nInterrupted.\n" when PNP_MSG is on; the process goes on.
    static void dralSignalHandler(int);
    static void myCancel(void*, CFRunLoopRef, CFStringRef) {}

    // The walk of the attached devices has finished; later arrivals are announced.
    bool isRunning() const { return m_running.load(); }
    // Devices whose termination notice is armed.
    size_t getWatchedCount() const { return m_records.size(); }

private:
    void teardown();

    [[maybe_unused]] IPnpDevHwCtrl* m_hw;  // passed through, never used
    std::atomic<bool> m_running{false};  // read by other threads
    [[maybe_unused]] ITimerToolsInterface* m_timer;  // kept, not used
    ISystemDeviceEnumTools* m_enumerator;

    // The IOKit objects of the hot-plug thread; the stop request and the run loop are shared with
    // the closing thread.
    std::mutex m_runLoopMutex;
    bool m_stopRequested = false;
    CFRunLoopRef m_runLoop = nullptr;  // retained while kept
    IONotificationPortRef m_notifyPort = nullptr;
    CFRunLoopSourceRef m_runLoopSource = nullptr;
    io_iterator_t m_addedIter = IO_OBJECT_NULL;
    bool m_sigintInstalled = false;
    // Each record belongs to its termination notice, which deletes it; the ones still armed when
    // the tools go are deleted here (hot-plug thread only).
    std::set<MyMacUsbPrivateData*> m_records;

    static UIPnpChangeCallback* m_uiPnpChangeCallback;  // kept, not used
    static std::vector<EnumVidPidPair> m_enumVidPidPairVector;
};
