/*
 * Holds one found device and answers questions about it from its root id, its vendor and product
 * ids and its function entries. A record starts from a root id or as a copy; addFunDevice then
 * appends functions, and the path and driver type answers can change as the count grows. Text and
 * entry pointers lead into the record itself and last no longer than it does. No method locks, so
 * threads sharing a record must arrange that themselves.
 */
#include "brintel/enumeration/DevicesEnumInfo.h"

#include "brintel/devicedb/DeviceNameDb.h"
#include "brintel/names/DeviceNameTools.h"

#include <strings.h>

#include <initializer_list>
#include <string>

namespace {

bool oneOf(int32_t value, std::initializer_list<int32_t> values)
{
    for (int32_t v : values) {
        if (value == v)
            return true;
    }
    return false;
}

} // namespace

DevicesEnumInfo::DevicesEnumInfo(const DeviceSingleInstanceId& rootId) : m_rootInstanceId(rootId)
{
    // Each id on its own: a missing key leaves that id 0.
    int vid = 0;
    int pid = 0;
    DeviceNameTools::hexIdAfter(rootId.m_id, "VID_", "VEN_", vid);
    DeviceNameTools::hexIdAfter(rootId.m_id, "PID_", "DEV_", pid);
    // The two-id constructor leaves the series text all zero, so getSeriesStr returns an empty
    // text for such a record.
    m_vidPid = EnumVidPidPair(vid, pid);
}

DevicesEnumInfo::DevicesEnumInfo(IDevicesEnumInfoInterface* other)
{
    if (!other)
        return;
    m_funDevNum = 0;
    const int count = other->getCompositeDevNum();
    // Asks for all five slots and relies on a null answer for those not in use, which keep their
    // defaults.
    for (int i = 0; i < kFunDeviceSlots; ++i) {
        if (const FunDeviceInfo* function = other->getFunDeviceInfoFromIndex(i))
            m_funDevInfo[i] = *function;
    }
    // Clamped so that later loops stay inside the array: -1 becomes 0 and 7 becomes 5.
    m_funDevNum = count < 0 ? 0 : (count > kFunDeviceSlots ? kFunDeviceSlots : count);
    m_rootInstanceId = DeviceSingleInstanceId(other->getRootDevSingleInstanceIdStr(),
                                              other->getRootDevSysEnumDriverType());
    m_vidPid = EnumVidPidPair(other->getVid(), other->getPid(), other->getSeriesStr());
    m_removeTimeStamp = other->getPnpRemoveDevTimeStamp();
    m_addTimeStamp = other->getPnpAddDevTimeStamp();
    m_busDevExist = other->isBusDevExist();
}

// With exactly one function its own path is the answer, even if empty; with none or several, the
// root instance id stands in.
const char* DevicesEnumInfo::getSysEnumDevPathStr()
{
    return m_funDevNum == 1 ? m_funDevInfo[0].m_sysPath.m_path : m_rootInstanceId.m_id;
}

bool DevicesEnumInfo::isEqualSysTolvexPath(char* path)
{
    return m_funDevNum == 1 && path && strcasecmp(m_funDevInfo[0].m_sysPath.m_path, path) == 0;
}

const char* DevicesEnumInfo::getMyRootDevicePathIdStr()
{
    return m_funDevNum == 1 ? m_funDevInfo[0].m_myPath.m_path : m_rootInstanceId.m_id;
}

// A lone function answers for either kind, so a device with one audio entry gives that entry's
// path for video too. With several, the first entry of the wanted kind gives its instance id, not
// its m_myPath; the root id is used when none matches.
const char* DevicesEnumInfo::capturePathOfKind(FunDeviceKind kind)
{
    if (m_funDevNum == 1)
        return m_funDevInfo[0].m_myPath.m_path;
    for (int i = 0; i < m_funDevNum; ++i) {
        if (m_funDevInfo[i].m_kind == kind)
            return m_funDevInfo[i].m_instanceId.m_id;
    }
    return m_rootInstanceId.m_id;
}

const char* DevicesEnumInfo::getMyVideoCapDevicePathIdStr()
{
    return capturePathOfKind(FUN_DEVICE_VIDEO_CAPTURE);
}

const char* DevicesEnumInfo::getMyAudioCapDevicePathIdStr()
{
    return capturePathOfKind(FUN_DEVICE_AUDIO_CAPTURE);
}

const char* DevicesEnumInfo::getSeriesStr()
{
    return m_vidPid.text;
}

int DevicesEnumInfo::getVid()
{
    return m_vidPid.vid;
}

int DevicesEnumInfo::getPid()
{
    return m_vidPid.pid;
}

int DevicesEnumInfo::getRootDevFunDriverType()
{
    const int vid = m_vidPid.vid;
    const int pid = m_vidPid.pid;
    if (DeviceNameDb::isDeviceVidPid(DralDevGroup_Uvc, vid, pid)) {
        // In this group a later function can decide: unlisted types are passed over and the first
        // listed one wins. Types -1 and 0xA0, in that order, give 9 at the second entry.
        for (int i = 0; i < m_funDevNum; ++i) {
            const int32_t type = m_funDevInfo[i].m_driverType;
            if (oneOf(type, {0x82, 0x8C, 0xAA}))
                return 18;
            if (oneOf(type, {0x96, 0xA0}))
                return 9;
            if (type == 0xA1)
                return 13;
        }
        return -1;
    }
    // Needs no function entry, so a record without functions also gets this answer.
    if (DeviceNameDb::isDeviceVidPid(DralDevGroup_Xilinx, vid, pid))
        return 38;
    // From here the first function alone counts. Without one, the unknown type -1 is in none of
    // the lists below and the result is -1.
    const int32_t first = m_funDevNum > 0 ? m_funDevInfo[0].m_driverType : SYS_ENUM_DRIVER_UNKNOWN;
    if (DeviceNameDb::isDeviceVidPid(DralDevGroup_Qm820, vid, pid) ||
        DeviceNameDb::isDeviceVidPid(DralDevGroup_Qm810, vid, pid)) {
        if (oneOf(first, {0x82, 0x8C, 0xAA, 0xE6}))
            return 66;
        if (oneOf(first, {0x96, 0xA0}))
            return 9;
        return -1;
    }
    if (DeviceNameDb::isDeviceVidPid(DralDevGroup_Qm70x, vid, pid)) {
        if (oneOf(first, {0x82, 0x8C, 0xAA}))
            return 5;
        if (oneOf(first, {0x96, 0xA0}))
            return 9;
        if (first == 0xA1)
            return 13;
    }
    return -1;
}

SysEnumDriverType DevicesEnumInfo::getRootDevSysEnumDriverType()
{
    return m_rootInstanceId.m_driverType;
}

int DevicesEnumInfo::isBusDevExist()
{
    return m_busDevExist;
}

void DevicesEnumInfo::setBusDevExist(int exist)
{
    m_busDevExist = exist;
}

// Stores a copy in the next free slot. Once four are held, a further entry is dropped and the
// caller gets no sign of it.
void DevicesEnumInfo::addFunDevice(FunDeviceInfo& function)
{
    if (m_funDevNum < kMaxFunDevices)
        m_funDevInfo[m_funDevNum++] = function;
}

const char* DevicesEnumInfo::getRootDevSingleInstanceIdStr()
{
    return m_rootInstanceId.m_id;
}

int DevicesEnumInfo::getCompositeDevNum()
{
    return m_funDevNum;
}

FunDeviceInfo* DevicesEnumInfo::getFunDeviceInfoFromIndex(int index)
{
    return index >= 0 && index < m_funDevNum ? &m_funDevInfo[index] : nullptr;
}

FunDeviceInfo* DevicesEnumInfo::getHidFunDeviceInfo()
{
    for (int i = 0; i < m_funDevNum; ++i) {
        if (std::string(m_funDevInfo[i].m_className) == "HIDClass")
            return &m_funDevInfo[i];
    }
    return nullptr;
}

unsigned int DevicesEnumInfo::getPnpRemoveDevTimeStamp()
{
    return m_removeTimeStamp;
}

void DevicesEnumInfo::setPnpRemoveDevTimeStamp(unsigned int stamp)
{
    m_removeTimeStamp = stamp;
}

unsigned int DevicesEnumInfo::getPnpAddDevTimeStamp()
{
    return m_addTimeStamp;
}

void DevicesEnumInfo::setPnpAddDevTimeStamp(unsigned int stamp)
{
    m_addTimeStamp = stamp;
}

void* DevicesEnumInfo::getTag()
{
    return m_tag;
}

// The tag is a bare pointer that the record does not free, so its owner must keep it alive. The
// defaulted copy constructor copies it, while the copy through the interface leaves it null.
void DevicesEnumInfo::setTag(void* tag)
{
    m_tag = tag;
}
