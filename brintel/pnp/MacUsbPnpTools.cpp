/*
 * Follows supported USB devices through IOKit and passes their arrivals and removals to the
 * enumerator. detectUsbDeviceMac sets up a port, its run-loop source and a first-match
 * notification, walks the attached devices through dralDeviceAdded, then blocks in the run loop.
 * dralDeviceAdded makes a record per supported device, the context of its termination notice;
 * dralDeviceNotification reports the removal and deletes that record. m_runLoopMutex orders
 * set-up, stop and teardown, while m_running separates the first walk from later arrivals.
 */
#include "brintel/pnp/MacUsbPnpTools.h"

#include "brintel/devicedb/DeviceNameDb.h"
#include "brintel/enumeration/ISystemDeviceEnumTools.h"
#include "brintel/names/DeviceNameTools.h"
#include "brintel/pnp/MyMacUsbPrivateData.h"
#include "common/debug/MyDebug.h"
#include "common/text/MyStringTools.h"
#include "platform/iokit/IOUSBDeviceTools.h"

#include <atomic>
#include <csignal>
#include <string>

#include <unistd.h>

UIPnpChangeCallback* MacUsbPnpTools::m_uiPnpChangeCallback = nullptr;
std::vector<EnumVidPidPair> MacUsbPnpTools::m_enumVidPidPairVector;

namespace {

#define PNP_LOG(...) MyDebug::myOutputDebugStringA(MyDebugLevel::PNP_MSG, __VA_ARGS__)

// A plain function, so that it can be handed over as a logger; the text goes in as the argument of
// %s, so a percent sign in it is not taken as a format.
void pnpLogLine(const char* line)
{
    PNP_LOG("%s", line);
}

std::once_flag gPairsFilled;

// SIGINT: the handler touches only this lock-free gate (PNP_MSG was on when last looked at).
std::atomic<int> gInterruptLogOn{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler touches a lock-free atomic only");
struct sigaction gPreviousSigint;

bool installSigintHandler()
{
    gInterruptLogOn.store(MyDebug::isLevelOn(MyDebugLevel::PNP_MSG) ? 1 : 0, std::memory_order_relaxed);
    struct sigaction action = {};
    action.sa_handler = MacUsbPnpTools::dralSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGINT, &action, &gPreviousSigint) == 0;
}

void restoreSigintHandler()
{
    // Only while ours is the one installed: a handler set later by someone else stays.
    struct sigaction current = {};
    if (sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == MacUsbPnpTools::dralSignalHandler)
        sigaction(SIGINT, &gPreviousSigint, nullptr);
}

// Built from the two ids alone, with 0 as the third argument, so two devices with the same ids get
// the same path.
std::string pathOf(const MyMacUsbPrivateData* rec)
{
    return DeviceNameTools::HexVidPidSeries2MyDevPathIdStringLibUsb(static_cast<int>(rec->vendorId),
                                                                   static_cast<int>(rec->productId), 0);
}

}  // namespace

MacUsbPnpTools::MacUsbPnpTools(UIPnpChangeCallback* callback, ISystemDeviceEnumTools* enumerator,
                               ITimerToolsInterface* timer, IPnpDevHwCtrl* hw)
    : m_hw(hw), m_timer(timer), m_enumerator(enumerator)
{
    m_uiPnpChangeCallback = callback;
    std::call_once(gPairsFilled, [] {
        for (const DralDeviceId& id : DeviceNameDb::hotPlugDevices())
            m_enumVidPidPairVector.emplace_back(id.vid, id.pid);
    });
}

MacUsbPnpTools::~MacUsbPnpTools()
{
    teardown();
}

void MacUsbPnpTools::teardown()
{
    // Records go before the port: each destructor releases its termination notice, so none can
    // later be delivered with a deleted record.
    for (MyMacUsbPrivateData* rec : m_records)
        delete rec;
    m_records.clear();
    std::lock_guard<std::mutex> lock(m_runLoopMutex);
    if (m_addedIter != IO_OBJECT_NULL)
        IOObjectRelease(m_addedIter);
    m_addedIter = IO_OBJECT_NULL;
    if (m_runLoop && m_runLoopSource)
        CFRunLoopRemoveSource(m_runLoop, m_runLoopSource, kCFRunLoopDefaultMode);
    m_runLoopSource = nullptr;
    if (m_notifyPort)
        IONotificationPortDestroy(m_notifyPort);
    m_notifyPort = nullptr;
    CFRelease(m_runLoop);
    m_runLoop = nullptr;
    if (m_sigintInstalled)
        restoreSigintHandler();
    m_sigintInstalled = false;
}

int MacUsbPnpTools::detectUsbDeviceMac()
{
    m_sigintInstalled = installSigintHandler();
    if (!m_sigintInstalled)
        PNP_LOG("Could not establish new signal handler.");

    CFMutableDictionaryRef matching = IOServiceMatching(kIOUSBDeviceClassName);
    if (!matching) {
        PNP_LOG("IOServiceMatching returned NULL.\n");
        return -1;
    }
    IONotificationPortRef port;
    {
        // Checking the stop request and publishing the run loop under one lock leaves no gap: an
        // earlier stop is seen here, a later one finds m_runLoop.
        std::lock_guard<std::mutex> lock(m_runLoopMutex);
        if (m_stopRequested) {
            CFRelease(matching);
            return 0;
        }
        port = IONotificationPortCreate(kIOMasterPortDefault);
        if (!port) {
            CFRelease(matching);
            PNP_LOG("IONotificationPortCreate returned NULL.\n");
            return -1;
        }
        m_notifyPort = port;
        // Must be taken on the thread that calls CFRunLoopRun below. The get call gives no
        // ownership, hence the CFRetain that keeps the loop for stopCFRunLoop.
        m_runLoop = CFRunLoopGetCurrent();
        CFRetain(m_runLoop);
        m_runLoopSource = IONotificationPortGetRunLoopSource(port);
        CFRunLoopAddSource(m_runLoop, m_runLoopSource, kCFRunLoopDefaultMode);
    }
    // Takes over the reference to matching, so no path from here on releases it. The notification
    // is armed only once its iterator has been walked to the end, which the direct call of
    // dralDeviceAdded does.
    const kern_return_t kr = IOServiceAddMatchingNotification(port, kIOFirstMatchNotification, matching,
                                                              dralDeviceAdded, this, &m_addedIter);
    if (kr != KERN_SUCCESS) {
        PNP_LOG("IOServiceAddMatchingNotification returned 0x%08x.\n", static_cast<unsigned>(kr));
        return -1;
    }
    // The devices already attached: the enumerator listed them; here they are only watched.
    dralDeviceAdded(this, m_addedIter);

    // Set after the first walk and before the loop can deliver anything, so attached devices are
    // not announced and supported later arrivals are.
    m_running = true;
    PNP_LOG("Starting run loop.\n\n");
    // A stop since the set-up (even one before this call) ends the run: the loop keeps it.
    CFRunLoopRun();
    PNP_LOG("Unexpectedly back from CFRunLoopRun()!\n");
    return 0;
}

void MacUsbPnpTools::stopCFRunLoop()
{
    std::lock_guard<std::mutex> lock(m_runLoopMutex);
    m_stopRequested = true;
    if (!m_runLoop)
        return;
    // CFRunLoopRun returns when its mode has no sources or timers left, so taking the source out
    // also covers a loop that has not started yet.
    if (m_runLoopSource)
        CFRunLoopRemoveSource(m_runLoop, m_runLoopSource, kCFRunLoopDefaultMode);
    CFRunLoopStop(m_runLoop);
}

void MacUsbPnpTools::dralDeviceAdded(void* refCon, io_iterator_t iterator)
{
    auto* tools = static_cast<MacUsbPnpTools*>(refCon);
    // Must run until the iterator gives 0, which arms the notification for the next arrival. Each
    // service returned carries a reference, released on every path below.
    while (io_service_t service = IOIteratorNext(iterator)) {
        auto* rec = new MyMacUsbPrivateData(tools);
        rec->deviceName = IOUSBDeviceTools::copyDeviceName(service, pnpLogLine);
        rec->deviceInterface = IOUSBDeviceTools::openDeviceInterface(service, pnpLogLine);
        if (!rec->deviceInterface) {
            delete rec;
            IOObjectRelease(service);
            continue;
        }

        // The ids are read through the opened interface, so the record is built first and dropped
        // when the device turns out not to be supported.
        const bool filled = tools->fillMyMacUsbPrivateData(rec);
        EnumVidPidPair pair(static_cast<int32_t>(rec->vendorId), static_cast<int32_t>(rec->productId));
        if (!filled || !isMatchingVidPid(pair)) {
            delete rec;
            IOObjectRelease(service);
            continue;
        }

        // rec is the notice's context and receives its handle, so it must stay at this address
        // until dralDeviceNotification or teardown deletes it.
        IOUSBDeviceTools::armTerminationNotice(tools->m_notifyPort, service, dralDeviceNotification, rec,
                                               &rec->notification, pnpLogLine);
        tools->m_records.insert(rec);
        if (tools->m_running)
            tools->notifyDeviceAdded(pathOf(rec).c_str());
        IOObjectRelease(service);
    }
}

void MacUsbPnpTools::dralDeviceNotification(void* refCon, io_service_t, natural_t messageType, void*)
{
    if (messageType != kIOMessageServiceIsTerminated)
        return;
    auto* rec = static_cast<MyMacUsbPrivateData*>(refCon);
    EnumVidPidPair pair(static_cast<int32_t>(rec->vendorId), static_cast<int32_t>(rec->productId));
    if (!isMatchingVidPid(pair))
        return;
    PNP_LOG("Device removed.");
    PNP_LOG("privateDataRef->deviceName: %s", IOUSBDeviceTools::toUtf8(rec->deviceName).c_str());
    PNP_LOG("privateDataRef->locationID: 0x%lx.", static_cast<unsigned long>(rec->locationID));
    // The path is made while the record still exists. The enumerator is told first; then the
    // pointer leaves m_records, so that teardown cannot delete it a second time.
    std::string path = pathOf(rec);
    MyStringTools::toUpperCase(path);
    MacUsbPnpTools* tools = rec->tools;
    if (tools) {
        tools->notifyDeviceRemoved(path.c_str());
        tools->m_records.erase(rec);
    }
    // The record belongs to its notification, which ends here.
    delete rec;
}

bool MacUsbPnpTools::fillMyMacUsbPrivateData(MyMacUsbPrivateData* rec)
{
    IOUSBDeviceInterface** dev = rec->deviceInterface;
    UInt32 location = 0;
    if (!IOUSBDeviceTools::readLocationId(dev, &location, pnpLogLine))
        return false;
    rec->locationID = location;
    PNP_LOG("Location ID: 0x%lx\n\n", static_cast<unsigned long>(location));
    UInt16 vendor = 0;
    UInt16 product = 0;
    IOUSBDeviceTools::readVendorProduct(dev, &vendor, &product, pnpLogLine);
    rec->vendorId = vendor;
    rec->productId = product;
    return true;
}

bool MacUsbPnpTools::isMatchingVidPid(EnumVidPidPair& pair)
{
    for (const EnumVidPidPair& supported : m_enumVidPidPairVector) {
        if (supported == pair)
            return true;
    }
    return false;
}

void MacUsbPnpTools::notifyDeviceAdded(const char* path)
{
    if (m_enumerator)
        m_enumerator->notifyAddDevicePathFromOsPnpEvent(path);
}

void MacUsbPnpTools::notifyDeviceRemoved(const char* path)
{
    if (m_enumerator)
        m_enumerator->notifyRemoveDevicePathFromOsPnpEvent(path);
}

void MacUsbPnpTools::dralSignalHandler(int)
{
    if (gInterruptLogOn.load(std::memory_order_relaxed)) {
        static const char kLine[] = "\nInterrupted.\n";
        // write may be called in a signal handler; sizeof less 1 drops the terminating zero, so 14
        // bytes go out.
        const ssize_t written = write(STDOUT_FILENO, kLine, sizeof kLine - 1);
        (void)written;
    }
}
