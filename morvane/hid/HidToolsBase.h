// The common part of the HID channel transports: the device's handle and its three strings, with
// the answers of a channel that carries nothing.
#pragma once

#include "morvane/hid/IHidTools.h"

#include <string>

class IDevHandle;

class HidToolsBase : public IHidTools {
public:
    // `device` is not owned; the strings start empty.
    explicit HidToolsBase(IDevHandle* device);
    virtual ~HidToolsBase() = default;

    HidToolsBase(const HidToolsBase&) = delete;
    HidToolsBase& operator=(const HidToolsBase&) = delete;

    // -1
    int hidWrite(const unsigned char* data, unsigned long length) override;
    int hidGetFeatureReport(unsigned char* data, unsigned long length) override;
    int hidSendFeatureReport(const unsigned char* data, unsigned long length) override;
    int hidReportRead(void* data, unsigned long length) override;
    int hidReportWrite(void* data, unsigned long length) override;
    // 0
    int hidReadTimeout(unsigned char* data, unsigned long length, int milliseconds) override;
    int hidRead(unsigned char* data, unsigned long length) override;
    int hidSetNonBlocking(int nonblock) override;
    int hidWriteFile(const unsigned char* data, unsigned long length) override;
    int hidReadFile(unsigned char* data, unsigned long length) override;
    // The stored strings.
    const char* getManufactureStr() override { return m_manufactureStr.c_str(); }
    const char* getProductStr() override { return m_productStr.c_str(); }
    const char* getSeriesNumStr() override { return m_seriesNumStr.c_str(); }
    // The handle's isBusDevExist(); false without a handle.
    bool isDevOk() override;

    IDevHandle* getDevHandle() const { return m_devHandle; }

protected:
    IDevHandle* m_devHandle;
    std::string m_manufactureStr;
    std::string m_productStr;
    std::string m_seriesNumStr;
};
