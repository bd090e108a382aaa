/*
 * Stores the given driver type both in the instance id and in the entry itself.
 */
#include "brintel/enumeration/FunDeviceInfo.h"

FunDeviceInfo::FunDeviceInfo(const char* instanceId, SysEnumDriverType type)
    : m_instanceId(instanceId, type), m_driverType(type)
{
}
