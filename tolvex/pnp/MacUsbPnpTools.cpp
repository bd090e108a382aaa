/*
 * Watches USB arrivals and removals through IOKit. The constructor installs the SIGINT handler,
 * hooks a notification port into the current thread's run loop and walks the devices already
 * attached; detectUsbDeviceMac then runs that loop, which calls dralDeviceAdded and
 * dralDeviceRemoveNotification. An arrival becomes a heap record that is filtered by its ids,
 * handed to the registry and kept in the watch list under its path id until the device leaves or
 * the destructor runs. The port, source, loop and iterator are globals under gIoKitMutex, because
 * stopCFRunLoop is called from another thread.
 */
#include "tolvex/pnp/MacUsbPnpTools.h"

#include "common/debug/MyDebug.h"
#include "tolvex/devicedb/DeviceVidPidDbInterface.h"
#include "tolvex/pnp/MyMacUsbPrivateData.h"
#include "tolvex/registry/SystemDeviceEnumToolsMac.h"
#include "platform/iokit/IOUSBDeviceTools.h"

#include <atomic>
#include <csignal>
#include <mutex>

#include <unistd.h>

std::map<void*, IPnpChangeCallback*>* MacUsbPnpTools::m_callbackMap = nullptr;
// Static because isMatchingVidPid has no object to ask; each constructor overwrites it for all
// instances.
DeviceVidPidDbInterface* MacUsbPnpTools::m_devDbInterface = nullptr;

namespace {

// The process-wide IOKit objects of the hot-plug thread.
std::mutex gIoKitMutex;
// While this is set, a further MacUsbPnpTools gives up its set-up and leaves these objects alone.
bool gSetUp = false;                        // the objects below are set up
IONotificationPortRef gNotifyPort = nullptr;
CFRunLoopRef gRunLoop = nullptr;            // retained while kept
// Belongs to gNotifyPort, so it is added to and removed from the loop but not released here.
CFRunLoopSourceRef g_runLoopSource = nullptr;
io_iterator_t gAddedIter = IO_OBJECT_NULL;

// SIGINT: the handler touches only these.
std::atomic<unsigned> gInterrupts{0};
std::atomic<int> gInterruptLogOn{0};        // PNP_MSG was on when last looked at
bool gSigintInstalled = false;              // hot-plug thread only
struct sigaction gPreviousSigint;

static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler touches lock-free atomics only");

// Copies the log level into an atomic, since the signal handler must not call into MyDebug. A
// changed level reaches the handler only at the next refresh: before each run of the loop and at
// each arrival or termination callback.
void refreshInterruptLogGate()
{
    gInterruptLogOn.store(MyDebug::isLevelOn(MyDebugLevel::PNP_MSG) ? 1 : 0, std::memory_order_relaxed);
}

// The handler returns, so SIGINT does not end the process while it is installed. The gate is
// refreshed first so that even the first interrupt finds a current value.
bool installSigintHandler()
{
    refreshInterruptLogGate();
    struct sigaction action = {};
    action.sa_handler = MacUsbPnpTools::dralSignalHandler;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted go on after the interrupt instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGINT, &action, &gPreviousSigint) != 0)
        return false;
    gSigintInstalled = true;
    return true;
}

void restoreSigintHandler()
{
    if (!gSigintInstalled)
        return;
    // Only while ours is the one installed: a handler set later by the program stays.
    struct sigaction current = {};
    if (sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == MacUsbPnpTools::dralSignalHandler)
        sigaction(SIGINT, &gPreviousSigint, nullptr);
    gSigintInstalled = false;
}

#define PNP_LOG(...) MyDebug::myOutputDebugStringA(MyDebugLevel::PNP_MSG, __VA_ARGS__)

// A plain function that can be passed to IOUSBDeviceTools as its log callback. The line goes
// through "%s", so a percent sign in a device name is not taken for a format.
void pnpLogLine(const char* line)
{
    PNP_LOG("%s", line);
}

}  // namespace

std::string CFStringRefToStdString(CFStringRef s)
{
    return IOUSBDeviceTools::toUtf8(s);
}

MacUsbPnpTools::MacUsbPnpTools(std::map<void*, IPnpChangeCallback*>* callbacks, DeviceVidPidDbInterface* db,
                               ISystemDeviceEnumTools* registry, ITimerToolsInterface* timer)
    : m_timer(timer), m_registry(registry), m_registryMac(dynamic_cast<SystemDeviceEnumToolsMac*>(registry))
{
    m_callbackMap = callbacks;
    m_devDbInterface = db;
    initUsbDeviceListMac();
}

MacUsbPnpTools::~MacUsbPnpTools()
{
    // The records go first: their notifications were armed on the port that teardownIoKit
    // destroys.
    deletePnpNotifyMap();
    teardownIoKit();
    restoreSigintHandler();
}

// Does nothing unless this instance made the objects, so one that was refused at set-up cannot
// take down another's. It locks gIoKitMutex, which is not recursive: never call it with that lock
// held.
void MacUsbPnpTools::teardownIoKit()
{
    if (!m_bOwnsIoKit)
        return;
    std::lock_guard<std::mutex> lock(gIoKitMutex);
    if (gAddedIter != IO_OBJECT_NULL)
        IOObjectRelease(gAddedIter);
    // The source must leave the loop before the port that owns it is destroyed.
    if (gRunLoop && g_runLoopSource)
        CFRunLoopRemoveSource(gRunLoop, g_runLoopSource, kCFRunLoopDefaultMode);
    IONotificationPortDestroy(gNotifyPort);
    CFRelease(gRunLoop);
    gAddedIter = IO_OBJECT_NULL;
    g_runLoopSource = nullptr;
    gNotifyPort = nullptr;
    gRunLoop = nullptr;
    gSetUp = false;
    m_bOwnsIoKit = false;
}

// Must run on the thread that will run the loop, since it hooks the source into the current one. A
// missing signal handler is only logged; hot-plug works without it.
int MacUsbPnpTools::initUsbDeviceListMac()
{
    if (!installSigintHandler())
        PNP_LOG("Could not establish new signal handler.");

    CFMutableDictionaryRef matching = IOServiceMatching(kIOUSBDeviceClassName);
    if (!matching) {
        PNP_LOG("IOServiceMatching returned NULL.\n");
        return -1;
    }
    io_iterator_t iterator = IO_OBJECT_NULL;
    {
        std::lock_guard<std::mutex> lock(gIoKitMutex);
        if (gSetUp) {
            // Another hot-plug thread of this process owns the objects.
            CFRelease(matching);
            PNP_LOG("IOKit notifications are in use.\n");
            return -1;
        }
        gNotifyPort = IONotificationPortCreate(kIOMasterPortDefault);
        if (!gNotifyPort) {
            CFRelease(matching);
            PNP_LOG("IONotificationPortCreate returned NULL.\n");
            return -1;
        }
        gRunLoop = CFRunLoopGetCurrent();
        // CFRunLoopGetCurrent gives no ownership. The extra reference keeps the loop valid for a
        // stop from another thread and is balanced in teardownIoKit.
        CFRetain(gRunLoop);
        g_runLoopSource = IONotificationPortGetRunLoopSource(gNotifyPort);
        CFRunLoopAddSource(gRunLoop, g_runLoopSource, kCFRunLoopDefaultMode);
        // This call consumes the reference to matching, so from here on it must not be released;
        // the early returns above still have to do it.
        const kern_return_t kr = IOServiceAddMatchingNotification(gNotifyPort, kIOFirstMatchNotification, matching,
                                                                  dralDeviceAdded, this, &gAddedIter);
        // Both flags are set before the result is looked at, because teardownIoKit needs them to
        // undo a failed registration.
        gSetUp = true;
        m_bOwnsIoKit = true;
        if (kr != KERN_SUCCESS) {
            PNP_LOG("IOServiceAddMatchingNotification returned 0x%08x.\n", static_cast<unsigned>(kr));
        }
        // Copied out so that the lock ends with this block: teardownIoKit and dralDeviceAdded both
        // take it again.
        iterator = gAddedIter;
    }
    if (iterator == IO_OBJECT_NULL) {
        teardownIoKit();
        return -1;
    }
    // The devices already attached: registered and watched, not announced.
    dralDeviceAdded(this, iterator);
    // From now on dralDeviceAdded announces what it finds. The walk above also emptied the
    // iterator, which IOKit requires before it reports further matches.
    m_bFirstWalkDone = true;
    return 0;
}

// Blocks until the loop is stopped or has nothing left to wait for. It can be called again after a
// stop, because it puts back the source that stopCFRunLoop removed.
int MacUsbPnpTools::detectUsbDeviceMac()
{
    {
        std::lock_guard<std::mutex> lock(gIoKitMutex);
        if (!m_bOwnsIoKit || !gSetUp)
            return -1;
        CFRunLoopRef current = CFRunLoopGetCurrent();
        // If the caller runs on another loop than the set-up did, that one is adopted; it is
        // retained before the old one is let go, so gRunLoop always holds one reference.
        if (current != gRunLoop) {
            CFRetain(current);
            CFRelease(gRunLoop);
            gRunLoop = current;
        }
        g_runLoopSource = IONotificationPortGetRunLoopSource(gNotifyPort);
        CFRunLoopAddSource(gRunLoop, g_runLoopSource, kCFRunLoopDefaultMode);
    }
    refreshInterruptLogGate();
    // A stop between the unlock and here is kept by the run loop and ends this run at once.
    CFRunLoopRun();
    return 0;
}

// Holding the lock keeps teardownIoKit from releasing the loop between the check and the stop.
void MacUsbPnpTools::stopCFRunLoop()
{
    std::lock_guard<std::mutex> lock(gIoKitMutex);
    if (!gSetUp || !gRunLoop)
        return;
    if (g_runLoopSource)
        CFRunLoopRemoveSource(gRunLoop, g_runLoopSource, kCFRunLoopDefaultMode);
    CFRunLoopStop(gRunLoop);
}

// Serves both the first walk and later first-match callbacks. It must read the iterator to its
// end, or IOKit sends no further arrivals. IOIteratorNext hands over a reference to each service,
// so every way through the loop body releases it.
void MacUsbPnpTools::dralDeviceAdded(void* refCon, io_iterator_t iterator)
{
    auto* tools = static_cast<MacUsbPnpTools*>(refCon);
    refreshInterruptLogGate();
    IONotificationPortRef port;
    {
        std::lock_guard<std::mutex> lock(gIoKitMutex);
        port = gNotifyPort;
    }
    while (io_service_t service = IOIteratorNext(iterator)) {
        CFStringRef nameRef = IOUSBDeviceTools::copyDeviceName(service, pnpLogLine);
        // On the heap because its address becomes the refCon of the termination notice and must
        // stay valid until that notice is released.
        auto* rec = new MyMacUsbPrivateData(tools, tools->m_registryMac);
        const std::string utf8Name = CFStringRefToStdString(nameRef);
        if (!utf8Name.empty())
            rec->deviceName = utf8Name;
        CFRelease(nameRef);

        io_string_t path = {};
        if (IORegistryEntryGetPath(service, kIOServicePlane, path) == KERN_SUCCESS) {
            CFStringRef pathRef = CFStringCreateWithCString(kCFAllocatorDefault, path, kCFStringEncodingUTF8);
            rec->devicePath = CFStringRefToStdString(pathRef);
            CFRelease(pathRef);
        }

        rec->deviceInterface = IOUSBDeviceTools::openDeviceInterface(service, pnpLogLine);
        // Devices that cannot be opened, have no readable location or are in neither group are
        // dropped before a notice is armed, so no callback can refer to the deleted record.
        if (!rec->deviceInterface || !tools->fillMyMacUsbPrivateData(rec) ||
            !isMatchingVidPid(static_cast<int>(rec->vendorId), static_cast<int>(rec->productId))) {
            delete rec;
            IOObjectRelease(service);
            continue;
        }

        IOUSBDeviceTools::armTerminationNotice(port, service, dralDeviceRemoveNotification, rec, &rec->notification,
                                               pnpLogLine);

        std::string pathId;
        // The registry learns of the device before the announcement below, so the lookup by path
        // id can find its handle.
        if (tools->m_registryMac) {
            pathId = tools->m_registryMac->getMacDevSingleInstanceIdStr(rec);
            tools->m_registryMac->updateDevicesEnumInfoMap(rec);
        }
        // Runs on this thread and returns only after the registry has waited and told its
        // callbacks; further events of this run loop wait meanwhile.
        if (tools->m_bFirstWalkDone)
            tools->notifyDeviceAdded(pathId.c_str());

        // One record per path id: one that is still there belongs to the device's last stay on
        // that port, whose departure was never told.
        auto it = tools->m_watchList.find(pathId);
        if (it == tools->m_watchList.end()) {
            tools->m_watchList.emplace(pathId, rec);
        } else {
            delete it->second;
            it->second = rec;
        }
        IOObjectRelease(service);
    }
}

// Other message types leave the record untouched. On termination the path id is worked out from
// the record before it is deleted, and equals the key used on arrival because the same ids go in.
void MacUsbPnpTools::dralDeviceRemoveNotification(void* refCon, io_service_t, natural_t messageType, void*)
{
    if (messageType != kIOMessageServiceIsTerminated)
        return;
    refreshInterruptLogGate();
    auto* rec = static_cast<MyMacUsbPrivateData*>(refCon);
    MacUsbPnpTools* tools = rec->tools;
    const std::string pathId = rec->registry ? rec->registry->getMacDevSingleInstanceIdStr(rec) : std::string();
    auto it = tools->m_watchList.find(pathId);
    // Only the record now listed under the id reports the departure; one that has lost its place
    // is just deleted.
    if (it != tools->m_watchList.end() && it->second == rec) {
        tools->notifyDeviceRemoved(pathId.c_str());
        tools->m_watchList.erase(it);
    }
    // The record belongs to its notification, which ends here.
    delete rec;
}

// The location alone decides the result. The other values start at 0, so a read that leaves them
// untouched stores 0, and the group check that follows decides on the ids.
bool MacUsbPnpTools::fillMyMacUsbPrivateData(MyMacUsbPrivateData* rec)
{
    IOUSBDeviceInterface** dev = rec->deviceInterface;
    UInt32 location = 0;
    const bool located = IOUSBDeviceTools::readLocationId(dev, &location, pnpLogLine);
    rec->locationID = location;
    USBDeviceAddress address = 0;
    IOUSBDeviceTools::readAddress(dev, &address, pnpLogLine);
    rec->deviceAddress = address;
    UInt16 vendor = 0;
    UInt16 product = 0;
    IOUSBDeviceTools::readVendorProduct(dev, &vendor, &product, pnpLogLine);
    rec->vendorId = vendor;
    rec->productId = product;
    return located;
}

// Without a device table nothing matches, so no device is watched.
bool MacUsbPnpTools::isMatchingVidPid(int vid, int pid)
{
    DeviceVidPidDbInterface* db = m_devDbInterface;
    return db && (db->isDeviceGroupVidPid(DralDevGroup_Uvc, vid, pid) || db->isDeviceGroupVidPid(DralDevGroup_Qm70x, vid, pid));
}

void MacUsbPnpTools::notifyDeviceAdded(const char* pathId)
{
    if (m_registry)
        m_registry->notifyAddDevicePathFromOsPnpEvent(pathId);
}

void MacUsbPnpTools::notifyDeviceRemoved(const char* pathId)
{
    if (m_registry)
        m_registry->notifyRemoveDevicePathFromOsPnpEvent(pathId);
}

// Deleting a record also releases its notice, so no termination callback can arrive with a dead
// refCon.
void MacUsbPnpTools::deletePnpNotifyMap()
{
    for (auto& entry : m_watchList)
        delete entry.second;
    m_watchList.clear();
}

// Runs in signal context, hence only lock-free atomics and write, which is async-signal-safe.
void MacUsbPnpTools::dralSignalHandler(int)
{
    gInterrupts.fetch_add(1, std::memory_order_relaxed);
    if (gInterruptLogOn.load(std::memory_order_relaxed)) {
        static const char kLine[] = "\nInterrupted.\n\n";
        // The size less one leaves out the terminating zero byte.
        const ssize_t written = write(STDOUT_FILENO, kLine, sizeof kLine - 1);
        (void)written;
    }
}

unsigned MacUsbPnpTools::getInterruptCount()
{
    return gInterrupts.load();
}
