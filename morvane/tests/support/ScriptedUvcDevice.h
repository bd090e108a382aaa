// A device for the UVC request tests without a bus: a driver whose default pipe answers class
// requests from a script and records every request with its data, and a descriptor model that
// names the video-control interface, its units and its UVC version.
#pragma once

#include "morvane/descriptors/IUsbDevInfo.h"
#include "morvane/driver/DevUsbSwEnc.h"
#include "morvane/driver/IUsbControlTransferCount.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

class ScriptedUvcDriver : public DevUsbSwEnc, public IUsbControlTransferCount {
public:
    using Bytes = std::vector<uint8_t>;

    struct Request {
        int requestType, request, value, index, length, timeoutMs;
        Bytes data;   // what a set sent
    };

    ScriptedUvcDriver() : DevUsbSwEnc(nullptr, nullptr) {}

    bool isOk() override { return true; }
    void attachHw(IDevHandle*) override {}
    void detatchHw() override {}

    // A get (bmRequestType 0xA1) of this request, wValue and wIndex answers these bytes (fewer
    // than asked: a short answer); a set (0x21) with them is accepted. Anything else stalls.
    void answer(int requestType, int request, int value, int index, Bytes bytes)
    {
        m_answers[{requestType, request, value, index}] = std::move(bytes);
    }

    int usb_control_transfer_count(int requestType, int request, int value, int index, char* data,
                                   int length, int timeoutMs) override
    {
        Request r{requestType, request, value, index, length, timeoutMs, {}};
        if (!(requestType & 0x80) && length > 0)
            r.data.assign(data, data + length);
        requests.push_back(r);
        auto it = m_answers.find({requestType, request, value, index});
        if (it == m_answers.end())
            return -9;   // a stall
        if (!(requestType & 0x80))
            return length;
        const int n = std::min<int>(length, static_cast<int>(it->second.size()));
        if (n > 0)
            std::memcpy(data, it->second.data(), static_cast<size_t>(n));
        return n;
    }

    // The driver interface's own form: true for any byte count.
    bool usb_control_msg(int requestType, int request, int value, int index, char* data, int length,
                         int timeoutMs) override
    {
        return usb_control_transfer_count(requestType, request, value, index, data, length,
                                          timeoutMs) >= 0;
    }

    std::vector<Request> requests;

private:
    std::map<std::tuple<int, int, int, int>, Bytes> m_answers;
};

// The same driver without the byte count: only usb_control_msg.
class ScriptedUvcDriverWithoutCount : public DevUsbSwEnc {
public:
    ScriptedUvcDriverWithoutCount() : DevUsbSwEnc(nullptr, nullptr) {}
    bool isOk() override { return true; }
    void attachHw(IDevHandle*) override {}
    void detatchHw() override {}
    bool usb_control_msg(int requestType, int request, int value, int index, char* data, int length,
                         int timeoutMs) override
    {
        return m_inner.usb_control_msg(requestType, request, value, index, data, length, timeoutMs);
    }
    ScriptedUvcDriver& script() { return m_inner; }

private:
    ScriptedUvcDriver m_inner;
};

class ScriptedUvcDevInfo : public IUsbDevInfo {
public:
    ScriptedUvcDevInfo() { videoControl.interfaceNumber = 0; }

    MyUsbInterfaceInfo videoControl;
    bool hasVideoControl = true;
    int cameraTerminal = 1;
    int processingUnit = 3;
    int selectorUnit = 2;
    int bcdUvc = 0x0100;

    MyHidReport* getMyHidReport(int) override { return nullptr; }
    MyUsbInterfaceInfo* getMyHidInterfaceInfo() override { return &m_none; }
    MyUsbInterfaceInfo* getMyVideoCtrlInterfaceInfo() override
    {
        return hasVideoControl ? &videoControl : nullptr;
    }
    MyUsbInterfaceInfo* getMyVideoStreamInterfaceInfo() override { return nullptr; }
    MyUsbInterfaceInfo* getMyAudioCtrlInterfaceInfo() override { return nullptr; }
    MyUsbInterfaceInfo* getMyAudioStreamInterfaceInfo() override { return nullptr; }
    bool getUsbTransferInfo(int, int, int&, int&) override { return false; }
    int getUvcCameraTerminalID() override { return cameraTerminal; }
    int getUvcProcessingUnitsID() override { return processingUnit; }
    int getUvcSelectorUnitsID() override { return selectorUnit; }
    int getVideoCtrlInterfaceBcdUVC() override { return bcdUvc; }
    void getUsbVidPid(int& vid, int& pid) override { vid = pid = 0; }
    const char* getManufactureStr() override { return ""; }
    const char* getProductStr() override { return ""; }
    const char* getSeriesNumStr() override { return ""; }
    int getMyDevDriverType() override { return 9; }

private:
    MyUsbInterfaceInfo m_none;
};
