// A USB driver whose default pipe answers GET_DESCRIPTOR requests from a table, and records every
// request it receives. The descriptor model reads a device through it. Like libusb it counts the
// bytes of each answer: at most what was asked for, fewer when the table holds fewer.
#pragma once

#include "morvane/driver/DevUsbSwEnc.h"
#include "morvane/driver/IUsbControlTransferCount.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

class FakeUsbDriver : public DevUsbSwEnc, public IUsbControlTransferCount {
public:
    using Bytes = std::vector<uint8_t>;

    struct Request {
        int requestType;
        int request;
        int value;
        int index;
        int length;
        int timeoutMs;
        bool bufferZeroed;   // every byte of the caller's buffer was 0 when it arrived

        bool operator==(const Request& o) const
        {
            return std::tie(requestType, request, value, index, length, timeoutMs) ==
                   std::tie(o.requestType, o.request, o.value, o.index, o.length, o.timeoutMs);
        }
    };

    FakeUsbDriver() : DevUsbSwEnc(nullptr, nullptr) {}

    bool isOk() override { return true; }
    void attachHw(IDevHandle*) override {}
    void detatchHw() override {}

    // Answers (requestType, wValue, wIndex) with these bytes (a short answer when fewer than asked).
    void answer(int requestType, int value, int index, Bytes bytes)
    {
        m_answers[{requestType, value, index}] = std::move(bytes);
    }
    void setDeviceDescriptor(Bytes bytes) { answer(0x80, 0x0100, 0, std::move(bytes)); }
    void setConfiguration(int index, Bytes bytes) { answer(0x80, 0x0200 | index, 0, std::move(bytes)); }
    void setString(int index, int languageId, Bytes bytes)
    {
        answer(0x80, 0x0300 | index, languageId, std::move(bytes));
    }
    void setHidReportDescriptor(int interfaceNumber, Bytes bytes)
    {
        answer(0x81, 0x2200, interfaceNumber, std::move(bytes));
    }

    // The bytes answered, or -1 (a stall) for a request the table does not answer.
    int usb_control_transfer_count(int requestType, int request, int value, int index, char* data, int length,
                                   int timeoutMs) override
    {
        bool zeroed = std::all_of(data, data + std::max(length, 0), [](char c) { return c == 0; });
        requests.push_back({requestType, request, value, index, length, timeoutMs, zeroed});
        if (request != 6)
            return -1;
        auto it = m_answers.find({requestType, value, index});
        if (it == m_answers.end())
            return -1;
        size_t n = std::min<size_t>(std::max(length, 0), it->second.size());
        if (n)
            std::memcpy(data, it->second.data(), n);
        return static_cast<int>(n);
    }

    bool usb_control_msg(int requestType, int request, int value, int index, char* data, int length,
                         int timeoutMs) override
    {
        return usb_control_transfer_count(requestType, request, value, index, data, length, timeoutMs) >= 0;
    }

    std::vector<Request> requests;

private:
    std::map<std::tuple<int, int, int>, Bytes> m_answers;
};
