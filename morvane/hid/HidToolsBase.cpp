/*
 * Default answers for a transport to override, none of which touches the caller's buffer.
 * HidToolsLibUsbX keeps hidSetNonBlocking, hidWriteFile and hidReadFile from here, so on that
 * channel they return 0.
 */
#include "morvane/hid/HidToolsBase.h"

#include "tolvex/handle/IDevHandle.h"

HidToolsBase::HidToolsBase(IDevHandle* device) : m_devHandle(device) {}

int HidToolsBase::hidWrite(const unsigned char*, unsigned long) { return -1; }
int HidToolsBase::hidGetFeatureReport(unsigned char*, unsigned long) { return -1; }
int HidToolsBase::hidSendFeatureReport(const unsigned char*, unsigned long) { return -1; }
int HidToolsBase::hidReportRead(void*, unsigned long) { return -1; }
int HidToolsBase::hidReportWrite(void*, unsigned long) { return -1; }
int HidToolsBase::hidReadTimeout(unsigned char*, unsigned long, int) { return 0; }
int HidToolsBase::hidRead(unsigned char*, unsigned long) { return 0; }
int HidToolsBase::hidSetNonBlocking(int) { return 0; }
int HidToolsBase::hidWriteFile(const unsigned char*, unsigned long) { return 0; }
int HidToolsBase::hidReadFile(unsigned char*, unsigned long) { return 0; }

// HidToolsLibUsbX relies on this test of the handle; HidToolsByHidApi replaces it with its own
// open state.
bool HidToolsBase::isDevOk()
{
    return m_devHandle && m_devHandle->isBusDevExist();
}
