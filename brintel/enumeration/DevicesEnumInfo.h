// A device found by the enumeration: its root instance id, up to five function entries and its
// vendor and product id, with its presence on the bus and two time stamps.
#pragma once

#include "brintel/enumeration/EnumIdentity.h"
#include "brintel/enumeration/FunDeviceInfo.h"
#include "brintel/enumeration/IDevicesEnumInfoInterface.h"

#include <cstdint>

class DevicesEnumInfo : public IDevicesEnumInfoInterface {
public:
    static constexpr int kFunDeviceSlots = 5;
    static constexpr int kMaxFunDevices = 4;  // addFunDevice fills four of the five slots
    static constexpr uint32_t kNoTimeStamp = 0xFFFFFFFFu;

    // A new record: the ids read from the text after "VID_" (else "VEN_") and "PID_" (else
    // "DEV_"), 0 when absent; no function entry; not on the bus.
    explicit DevicesEnumInfo(const DeviceSingleInstanceId& rootId);
    DevicesEnumInfo(const DevicesEnumInfo& other) = default;
    DevicesEnumInfo& operator=(const DevicesEnumInfo& other) = default;
    // A copy made through the interface (the tag is not copied).
    explicit DevicesEnumInfo(IDevicesEnumInfoInterface* other);

    const char* getSysEnumDevPathStr() override;
    bool isEqualSysTolvexPath(char* path) override;
    const char* getMyRootDevicePathIdStr() override;
    const char* getMyVideoCapDevicePathIdStr() override;
    const char* getMyAudioCapDevicePathIdStr() override;
    const char* getSeriesStr() override;
    int getVid() override;
    int getPid() override;
    // The function driver type by the device's group (Algorithms of the enumeration): 9 for the
    // records this program makes, 38 for group 5, -1 when no rule matches.
    int getRootDevFunDriverType() override;
    SysEnumDriverType getRootDevSysEnumDriverType() override;
    int isBusDevExist() override;
    void setBusDevExist(int exist) override;
    void addFunDevice(FunDeviceInfo& function) override;
    const char* getRootDevSingleInstanceIdStr() override;
    int getCompositeDevNum() override;
    FunDeviceInfo* getFunDeviceInfoFromIndex(int index) override;
    FunDeviceInfo* getHidFunDeviceInfo() override;
    unsigned int getPnpRemoveDevTimeStamp() override;
    void setPnpRemoveDevTimeStamp(unsigned int stamp) override;
    unsigned int getPnpAddDevTimeStamp() override;
    void setPnpAddDevTimeStamp(unsigned int stamp) override;
    void* getTag() override;
    void setTag(void* tag) override;

    virtual ~DevicesEnumInfo() = default;

private:
    const char* capturePathOfKind(FunDeviceKind kind);

    int32_t m_funDevNum = 0;
    FunDeviceInfo m_funDevInfo[kFunDeviceSlots];
    DeviceSingleInstanceId m_rootInstanceId;
    EnumVidPidPair m_vidPid;
    uint32_t m_removeTimeStamp = kNoTimeStamp;
    uint32_t m_addTimeStamp = kNoTimeStamp;
    int32_t m_busDevExist = 0;
    void* m_tag = nullptr;
};
