/*
 * Owns at most one HIDAPI channel, made by attachHw and destroyed by detatchHw. Between the two,
 * isOk and the string getters answer from the channel; outside them isOk is false.
 */
#include "morvane/driver/UvcHidApiDevice.h"

#include "morvane/hid/HidToolsByHidApi.h"

UvcHidApiDevice::UvcHidApiDevice(IDevHandle* handle, ITimerToolsInterface* timer) : DevUsbSwEnc(handle, timer) {}

UvcHidApiDevice::~UvcHidApiDevice() = default;

void UvcHidApiDevice::attachHw(IDevHandle*)
{
    if (!m_hidTools)
        m_hidTools = std::make_unique<HidToolsByHidApi>(m_devHandle);
}

void UvcHidApiDevice::detatchHw()
{
    m_hidTools.reset();
}

bool UvcHidApiDevice::isOk()
{
    return m_hidTools && m_hidTools->isDevOk();
}

IHidTools* UvcHidApiDevice::getHidTools()
{
    // The channel stays owned here: detatchHw destroys it, so the pointer must not be kept past
    // that call.
    return m_hidTools.get();
}

const char* UvcHidApiDevice::getManufactureStr()
{
    return m_hidTools ? m_hidTools->getManufactureStr() : m_manufactureStr.c_str();
}

const char* UvcHidApiDevice::getProductStr()
{
    return m_hidTools ? m_hidTools->getProductStr() : m_productStr.c_str();
}

const char* UvcHidApiDevice::getSeriesNumStr()
{
    return m_hidTools ? m_hidTools->getSeriesNumStr() : m_seriesNumStr.c_str();
}
