/*
 * Maps device handles to device records and works on them from two sides: hot-plug callbacks
 * create, stop and renew records, while the operations look one up or walk them all. Both sides
 * take the same mutex, so a callback cannot change a record in the middle of an operation. A
 * removed device keeps its record; only the destructor deletes records, after it has unregistered
 * from the factory.
 */
#include "morvane/bag/HidDeviceBag.h"

#include "common/debug/MyDebug.h"
#include "morvane/bag/MyUvcDevInfo.h"
#include "morvane/loader/LibUsb_LoadLib.h"
#include "morvane/usb/LibUsbThread.h"
#include "morvane/worker/UvcRwThread.h"
#include "tolvex/devicedb/DeviceVidPidDbInterface.h"
#include "tolvex/factory/IDeviceFactory.h"
#include "tolvex/handle/IDevHandle.h"

#include <hidapi.h>

#include <exception>
#include <memory>

using BagLock = boost::lock_guard<boost::recursive_mutex>;

namespace {

// The callbacks run on libTolvex's threads: nothing may escape them.
template <typename Work>
void guarded(const char* what, Work work) noexcept
{
    // The lock that the work takes is released by unwinding before a handler logs, so a failed
    // callback does not leave the bag locked.
    try {
        work();
    } catch (const std::exception& e) {
        MyDebug::myOutputDebugStringA(MyDebugLevel::PNP_MSG, "***** HidDeviceBag %s failed: %s", what, e.what());
    } catch (...) {
        MyDebug::myOutputDebugStringA(MyDebugLevel::PNP_MSG, "***** HidDeviceBag %s failed", what);
    }
}

}  // namespace

HidDeviceBag::HidDeviceBag(IApGlobalConfig* config, DevUsbDriverMaker maker)
    : m_timerTools(config ? config->m_timerTools : nullptr),
      m_deviceFactory(config ? config->m_deviceFactory : nullptr),
      m_deviceDb(config ? config->m_devVidPidDb : nullptr),
      m_config(config),
      m_driverMaker(maker)
{
    // The smart pointer owns the loader until the thread object exists: were that construction to
    // throw, the destructor would not run and a raw member would leak.
    auto loader = std::make_unique<LibUsb_LoadLib>();
    m_libUsbThread = new LibUsbThread("LibUsbThread_Hid", m_timerTools, nullptr);
    m_libUsbLoader = loader.release();
    hid_init();
    // Registration comes last because the factory calls back during it, and those callbacks
    // already use the map, the database and the driver maker.
    if (m_deviceFactory)
        m_registered = m_deviceFactory->registerCallback(this, true);
}

HidDeviceBag::~HidDeviceBag()
{
    // Outside the mutex: once this returns no callback runs or will run.
    if (m_deviceFactory && m_registered)
        m_deviceFactory->unregisterCallback(this);

    bool allReleased = true;
    {
        BagLock lock(m_mutex);
        for (auto& entry : m_devices) {
            MyUvcDevInfo* record = entry.second;
            if (record->deleteInternalDev()) {
                delete record;
            } else {
                // A worker that does not stop still uses its record and driver: both stay.
                allReleased = false;
            }
        }
        m_devices.clear();
    }
    // One running worker is enough to keep the event thread, HIDAPI and the loader alive, since
    // its driver may still call into them.
    if (!allReleased) {
        MyDebug::myOutputDebugStringA(MyDebugLevel::Boost_CThread,
                                      "*********** HidDeviceBag: a worker did not stop; libusb kept ******");
        return;
    }
    // The event thread goes first and the loader last, so that the entry points outlive the thread
    // that uses them.
    stopAndDeleteThread(m_libUsbThread);
    hid_exit();
    delete m_libUsbLoader;
}

bool HidDeviceBag::isInterestingDevice(IDevHandle* handle)
{
    if (!handle || !m_deviceDb)
        return false;
    const int vid = handle->getVid();
    const int pid = handle->getPid();
    return m_deviceDb->isDeviceGroupVidPid(DralDevGroup_Uvc, vid, pid) ||
           m_deviceDb->isDeviceGroupVidPid(DralDevGroup_DralHidCtrl, vid, pid);
}

MyUvcDevInfo* HidDeviceBag::findRecord(IDevHandle* handle)
{
    auto found = m_devices.find(handle);
    return found == m_devices.end() ? nullptr : found->second;
}

void HidDeviceBag::addRecord(IDevHandle* handle)
{
    // Callers check findRecord first, under the lock: storing over an existing entry would lose
    // the old record without deleting it.
    auto record = std::make_unique<MyUvcDevInfo>(handle, m_config, m_driverMaker);
    m_devices[handle] = record.release();
}

// ---- Hot-plug callbacks ----

void HidDeviceBag::notifyEnumDevicesComplete(IDevHandle** handles, int count)
{
    if (!handles || count < 1)
        return;
    guarded("enumeration", [&] {
        BagLock lock(m_mutex);
        for (int i = 0; i < count; ++i) {
            IDevHandle* handle = handles[i];
            // The lookup also catches repeats within one list: a supported handle A in {A, null,
            // A} gets one record.
            if (handle && isInterestingDevice(handle) && !findRecord(handle))
                addRecord(handle);
        }
    });
}

void HidDeviceBag::notifyRemoveDevice_PnpCtrl(IDevHandle* handle)
{
    guarded("removal", [&] {
        BagLock lock(m_mutex);
        // The entry stays in the map, so pointers already handed out remain valid and a later
        // arrival finds the record to renew.
        if (MyUvcDevInfo* record = findRecord(handle))
            record->deleteInternalDev();
    });
}

void HidDeviceBag::notifyAddDevice_PnpCtrl(IDevHandle* handle)
{
    if (!isInterestingDevice(handle))
        return;
    guarded("arrival", [&] {
        BagLock lock(m_mutex);
        if (MyUvcDevInfo* record = findRecord(handle))
            record->renewInternalDev();
        else
            addRecord(handle);
    });
}

// ---- Operations behind the exported functions ----

int HidDeviceBag::getDeviceListItem(CtrlItemBag** list, int max, bool onlyPresent)
{
    if (!list || max < 1)
        return 0;
    BagLock lock(m_mutex);
    int stored = 0;
    for (auto& entry : m_devices) {
        if (stored >= max)
            break;
        // A skipped device uses no slot: with max 2 and three records of which only the first is
        // absent, the second and third are returned.
        if (onlyPresent && !entry.first->isBusDevExist())
            continue;
        list[stored++] = entry.second;
    }
    return stored;
}

bool HidDeviceBag::getFrameRateFromFw(IDevHandle* handle, int& fpsX100, unsigned int& elapsedMs,
                                      long long& frames)
{
    BagLock lock(m_mutex);
    MyUvcDevInfo* record = findRecord(handle);
    return record && record->getFrameRateFromFw(fpsX100, elapsedMs, frames);
}

bool HidDeviceBag::postCmd(IDevHandle* handle, RemoteCtrlCmdID id, void* first, void* second)
{
    BagLock lock(m_mutex);
    MyUvcDevInfo* record = findRecord(handle);
    return record && record->postCmd(id, first, second);
}

CtrlItemBag* HidDeviceBag::getCtrlItemBag(IDevHandle* handle)
{
    BagLock lock(m_mutex);
    return findRecord(handle);
}

bool HidDeviceBag::isDevicesInitReady()
{
    BagLock lock(m_mutex);
    for (auto& entry : m_devices) {
        if (entry.first->isBusDevExist() && !entry.second->isDeviceInitReady())
            return false;
    }
    return true;
}

void HidDeviceBag::resetDevice(IDevHandle* handle)
{
    BagLock lock(m_mutex);
    if (MyUvcDevInfo* record = findRecord(handle))
        record->postCmd(REMOTE_CMD_RESET_DEVICES, nullptr, nullptr);
}

void HidDeviceBag::queryClose()
{
    BagLock lock(m_mutex);
    // This only sets a flag on each handle and does not wait; canClose reports when the shutdown
    // is through.
    for (auto& entry : m_devices)
        entry.first->setApQueryCloseReceived();
}

bool HidDeviceBag::canClose()
{
    BagLock lock(m_mutex);
    for (auto& entry : m_devices) {
        IDevObjectStatus* status = entry.first->getDevObjectStatus();
        // A device without a status object counts as not closed, whereas one without a worker
        // passes the check below.
        if (!status || !status->isHwCtrlClose())
            return false;
        const UvcRwThread* worker = entry.second->getWorker();
        if (worker && !worker->hasEnded())
            return false;  // a later worker of the device still works its queue
    }
    return true;
}

int HidDeviceBag::getRecordCount()
{
    BagLock lock(m_mutex);
    return static_cast<int>(m_devices.size());
}
