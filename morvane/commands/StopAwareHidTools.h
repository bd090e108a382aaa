// A vendor HID channel that stops carrying reports once its owner has been asked to stop: every
// report operation then fails at once (-1) without touching the device. A long command (a flash
// update) run over it so ends within a few reports of the stop request instead of writing the
// rest of the flash.
#pragma once

#include "morvane/hid/IHidTools.h"

#include <functional>
#include <utility>

class StopAwareHidTools final : public IHidTools {
public:
    // Neither is owned; `stopRequested` is asked before every report.
    StopAwareHidTools(IHidTools* channel, std::function<bool()> stopRequested)
        : m_channel(channel), m_stopRequested(std::move(stopRequested))
    {
    }

    bool isStopped() const { return !m_channel || (m_stopRequested && m_stopRequested()); }

    int hidWrite(const unsigned char* data, unsigned long length) override
    {
        return isStopped() ? -1 : m_channel->hidWrite(data, length);
    }
    int hidReadTimeout(unsigned char* data, unsigned long length, int milliseconds) override
    {
        return isStopped() ? -1 : m_channel->hidReadTimeout(data, length, milliseconds);
    }
    int hidRead(unsigned char* data, unsigned long length) override
    {
        return isStopped() ? -1 : m_channel->hidRead(data, length);
    }
    int hidSetNonBlocking(int nonblock) override
    {
        return isStopped() ? -1 : m_channel->hidSetNonBlocking(nonblock);
    }
    int hidGetFeatureReport(unsigned char* data, unsigned long length) override
    {
        return isStopped() ? -1 : m_channel->hidGetFeatureReport(data, length);
    }
    int hidSendFeatureReport(const unsigned char* data, unsigned long length) override
    {
        return isStopped() ? -1 : m_channel->hidSendFeatureReport(data, length);
    }
    int hidReportRead(void* data, unsigned long length) override
    {
        return isStopped() ? -1 : m_channel->hidReportRead(data, length);
    }
    int hidReportWrite(void* data, unsigned long length) override
    {
        return isStopped() ? -1 : m_channel->hidReportWrite(data, length);
    }
    const char* getManufactureStr() override { return m_channel ? m_channel->getManufactureStr() : ""; }
    const char* getProductStr() override { return m_channel ? m_channel->getProductStr() : ""; }
    const char* getSeriesNumStr() override { return m_channel ? m_channel->getSeriesNumStr() : ""; }
    bool isDevOk() override { return !isStopped() && m_channel->isDevOk(); }
    int hidWriteFile(const unsigned char* data, unsigned long length) override
    {
        return isStopped() ? -1 : m_channel->hidWriteFile(data, length);
    }
    int hidReadFile(unsigned char* data, unsigned long length) override
    {
        return isStopped() ? -1 : m_channel->hidReadFile(data, length);
    }

private:
    IHidTools* m_channel;
    std::function<bool()> m_stopRequested;
};
