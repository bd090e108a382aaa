// The program's device record as the device bag, the callback and the command set see it.
#pragma once

#include "brintel/enumeration/EnumIdentity.h"

struct FunDeviceInfo;

class IDevicesEnumInfoInterface {
public:
    virtual const char* getSysEnumDevPathStr() = 0;
    virtual bool isEqualSysTolvexPath(char* path) = 0;
    virtual const char* getMyRootDevicePathIdStr() = 0;
    virtual const char* getMyVideoCapDevicePathIdStr() = 0;
    virtual const char* getMyAudioCapDevicePathIdStr() = 0;
    virtual const char* getSeriesStr() = 0;
    virtual int getVid() = 0;
    virtual int getPid() = 0;
    virtual int getRootDevFunDriverType() = 0;
    virtual SysEnumDriverType getRootDevSysEnumDriverType() = 0;
    virtual int isBusDevExist() = 0;
    virtual void setBusDevExist(int exist) = 0;
    virtual void addFunDevice(FunDeviceInfo& function) = 0;
    virtual const char* getRootDevSingleInstanceIdStr() = 0;
    virtual int getCompositeDevNum() = 0;
    virtual FunDeviceInfo* getFunDeviceInfoFromIndex(int index) = 0;
    virtual FunDeviceInfo* getHidFunDeviceInfo() = 0;
    virtual unsigned int getPnpRemoveDevTimeStamp() = 0;
    virtual void setPnpRemoveDevTimeStamp(unsigned int stamp) = 0;
    virtual unsigned int getPnpAddDevTimeStamp() = 0;
    virtual void setPnpAddDevTimeStamp(unsigned int stamp) = 0;
    virtual void* getTag() = 0;
    virtual void setTag(void* tag) = 0;

protected:
    // No destructor slot: a record is never deleted through this interface.
    ~IDevicesEnumInfoInterface() = default;
};
