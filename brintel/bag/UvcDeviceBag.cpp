/*
 * Merges what the hot-plug callback was told into a map of the bag's own and answers the form's
 * questions about it. Notices land in the callback's map on another thread;
 * checkTolvexInfoMapChange carries them over under the callback's mutex, and isPnpDeviceChange
 * runs it before it compares the form's copy with the active entry. Sources and signal are read
 * under the active entry's own record lock.
 */
#include "brintel/bag/UvcDeviceBag.h"

#include "brintel/bag/UvcPnpChangeCallback.h"
#include "brintel/enumeration/SystemDeviceEnumToolsLibUsb.h"
#include "brintel/pnp/DevicePnpDetectMac.h"
#include "common/debug/MyDebug.h"

#include <mutex>
#include <utility>

UvcDeviceBag::UvcDeviceBag(ITimerToolsInterface* timer, std::string currentDevPath) : m_timer(timer)
{
    // The callback comes first because the enumerator and the thread take it, and the thread comes
    // last because it also takes the enumerator. The map is then filled from what the callback has
    // been told by that time.
    m_callback = new UvcPnpChangeCallback();
    m_enumerator = new SystemDeviceEnumToolsLibUsb(m_callback, nullptr, m_timer);
    m_pnpThread = new DevicePnpDetectMac(m_callback, kPnpThreadDebugId, m_timer, nullptr, m_enumerator);
    initTolvexInfoMap(std::move(currentDevPath));
}

UvcDeviceBag::~UvcDeviceBag()
{
    // The hot-plug thread calls into the enumerator and the callback until it has ended.
    if (m_pnpThread && !m_pnpThread->setThreadLoopTerminate(true)) {
        // Still running after the wait: leave it and everything it uses alive rather than free
        // them under it.
        MyDebug::myOutputDebugStringA(MyDebugLevel::PNP_MSG, "Hot-plug thread did not end; left running");
        return;
    }
    delete m_pnpThread;
    m_pnpThread = nullptr;
    delete m_enumerator;
    m_enumerator = nullptr;
    delete m_callback;
    m_callback = nullptr;
    m_activeDevInfo = nullptr;
}

void UvcDeviceBag::initTolvexInfoMap(std::string path)
{
    {
        std::lock_guard<std::mutex> lock(m_callback->getMutex());
        // insert_or_assign overwrites an existing entry in place, so a repeated call keeps the
        // address that m_activeDevInfo holds.
        for (auto& entry : m_callback->getPnpTolvexInfoMap())
            m_map.insert_or_assign(entry.second.getRootDevSingleInstanceIdStr(), entry.second);
    }
    auto found = m_map.find(path);
    if (found != m_map.end())
        m_activeDevInfo = &found->second;
    else
        m_activeDevInfo = m_map.empty() ? nullptr : &m_map.begin()->second;
}

void UvcDeviceBag::selectDevice(std::string path)
{
    auto found = m_map.find(path);
    m_activeDevInfo = found == m_map.end() ? nullptr : &found->second;
}

bool UvcDeviceBag::checkTolvexInfoMapChange()
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(m_callback->getMutex());
        for (auto& entry : m_callback->getPnpTolvexInfoMap()) {
            UvcPnpDevInfo& told = entry.second;
            auto found = m_map.find(told.getRootDevSingleInstanceIdStr());
            if (found == m_map.end()) {
                m_map.emplace(told.getRootDevSingleInstanceIdStr(), told);
                changed = true;
                continue;
            }
            UvcPnpDevInfo& mine = found->second;
            // The count catches a replug between two calls: mine present with count 2 and told
            // present with count 4 agree on presence but still differ. Copying just these two
            // values leaves the rest of the bag's state record and its stop flag alone.
            if (mine.isBusDevExist() != told.isBusDevExist() || mine.getPnpChangeCount() != told.getPnpChangeCount()) {
                mine.setConnected(told.isBusDevExist());
                mine.setPnpChangeCount(told.getPnpChangeCount());
                changed = true;
            }
        }
    }
    // Runs even when nothing changed, so a sole device becomes active again after selectDevice
    // found no entry.
    if (m_map.size() == 1)
        m_activeDevInfo = &m_map.begin()->second;
    return changed;
}

bool UvcDeviceBag::isPnpDeviceChange(CtrlItemBag& formCopy)
{
    // The merge takes and releases the callback's mutex itself, so it must stay outside the lock
    // taken below: one thread cannot lock a std::mutex twice.
    if (checkTolvexInfoMapChange())
        return true;
    if (!m_activeDevInfo)
        return false;
    const CtrlItemBagFields active = m_activeDevInfo->m_ctrlItemBag.fields();
    if (formCopy.m_devicePath != active.m_devicePath)
        return true;
    if (formCopy.m_deviceName != active.m_deviceName)
        return true;
    std::lock_guard<std::mutex> lock(m_callback->getMutex());
    auto& told = m_callback->getPnpTolvexInfoMap();
    auto found = told.find(formCopy.m_devicePath);
    if (found == told.end())
        return false;
    // Just an opposite pair of 0 and 1 counts as a change; a form copy holding some other value,
    // such as -1, gives false.
    const int connected = found->second.getConnected();
    return (connected == 1 && formCopy.m_devConnected == 0) || (connected == 0 && formCopy.m_devConnected == 1);
}

void UvcDeviceBag::getDeviceListItem(std::map<std::string, UvcPnpDevInfo*>& out, UvcPnpDevInfo*& active)
{
    for (auto& entry : m_map) {
        const std::string path = entry.second.m_ctrlItemBag.fields().m_devicePath;
        out.emplace(path, &entry.second);
    }
    active = m_activeDevInfo;
}

bool UvcDeviceBag::checkVideoSourceChanged(CtrlItemBag* formCopy)
{
    if (!m_activeDevInfo || !formCopy)
        return false;
    auto lock = m_activeDevInfo->m_ctrlItemBag.lock();
    const CtrlItemBag& active = m_activeDevInfo->m_ctrlItemBag;
    return active.m_videoSrc != formCopy->m_videoSrc || active.m_audioSrc != formCopy->m_audioSrc;
}

bool UvcDeviceBag::checkVideoSignalChanged(CtrlItemBag* formCopy)
{
    if (!m_activeDevInfo || !formCopy)
        return false;
    auto lock = m_activeDevInfo->m_ctrlItemBag.lock();
    const CtrlItemBag& active = m_activeDevInfo->m_ctrlItemBag;
    // A rate difference returns before the signals are compared. With 5994 active and 6000 in the
    // copy, the copy becomes 5994 and the answer is true; a signal difference is then reported by
    // the next call.
    if (active.m_measuredFrameRateX100 != formCopy->m_measuredFrameRateX100) {
        formCopy->m_measuredFrameRateX100 = active.m_measuredFrameRateX100;
        return true;
    }
    return active.m_videoSignalInfo != formCopy->m_videoSignalInfo;
}

VideoSignalInfo* UvcDeviceBag::getActiveDeviceVideoSigInfo()
{
    if (!m_activeDevInfo)
        return nullptr;
    auto lock = m_activeDevInfo->m_ctrlItemBag.lock();
    // Copied into the bag because the returned pointer is used after the record's lock is
    // released.
    m_activeSignal = m_activeDevInfo->m_ctrlItemBag.m_videoSignalInfo;
    return &m_activeSignal;
}

bool UvcDeviceBag::isPnpThreadRunning() const
{
    return m_pnpThread && m_pnpThread->isRunning();
}
