// Helpers of the I2C and flash-updater tests: timer tools that move a simulated device's clock by
// every sleep, a message channel that records the status messages, boot images and files, EDIDs
// of another identity, and the simulated device's flash, EEPROM and flash log as bytes and lines.
#pragma once

#include "common/testing/RecordingTimerTools.h"
#include "fennick/channels/FennickMsgInterface.h"
#include "fennick/params/MyParamPool.h"
#include "morvane/edid/CypressEdidTools.h"
#include "morvane/flash/FirmwareCmdData.h"
#include "morvane/tests/support/SimulatedBus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// Records every sleep (RecordingTimerTools) and moves the clock of a device plugged with
// clock=manual by it, so that the device's timing (EEPROM write cycle, reset delay) passes as the
// code under test waits for it.
class ModelClockTimer : public RecordingTimerTools {
public:
    void attach(const SimulatedBus* bus, int device)
    {
        m_bus = bus;
        m_device = device;
    }
    void sleep_ms(int ms) override
    {
        RecordingTimerTools::sleep_ms(ms);
        if (m_bus && m_device > 0 && ms > 0)
            m_bus->command(m_device, "advance " + std::to_string(ms));
    }

private:
    const SimulatedBus* m_bus = nullptr;
    int m_device = 0;
};

// A message channel that keeps a copy of every status message at the moment it is pushed.
class RecordingMsgChannel : public FennickMsgInterface {
public:
    struct Message {
        FennickID id;
        CmdMsgSource source;
        int code;
        int value;
        std::string text;
        bool ptr2Null;
        IDevHandle* handle;
    };

    void connectSlot(FennickSlotCallback, void*) override {}
    void removeSlot(FennickSlotCallback) override {}
    MyParamPoolInterface* getMyParamPoolInterface() override
    {
        ++m_poolRequests;
        return &m_pool;
    }
    void pushTriggerSignal(IDevHandle* handle, MyParamInterface* param, void*) override
    {
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(handle, param->getDevHandle());
        const char* text = static_cast<const char*>(param->get_Ptr1_Param());
        m_messages.push_back({param->getCmdMsgID(), param->getCmdMsgSource(), param->get_Int1_Param(),
                              param->get_Int2_Param(), text ? text : "", param->get_Ptr2_Param() == nullptr,
                              handle});
    }
    bool peekFennickMsg(FennickMsgData*) override { return false; }
    bool processSignalQueue() override { return false; }

    const std::vector<Message>& messages() const { return m_messages; }
    // The messages as "code value text" lines.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (const Message& m : m_messages)
            out.push_back(std::to_string(m.code) + " " + std::to_string(m.value) + " " + m.text);
        return out;
    }
    // The values of the messages with `code`.
    std::vector<int> values(int code) const
    {
        std::vector<int> out;
        for (const Message& m : m_messages)
            if (m.code == code)
                out.push_back(m.value);
        return out;
    }
    // The texts of the final messages (639).
    std::vector<std::string> finals() const
    {
        std::vector<std::string> out;
        for (const Message& m : m_messages)
            if (m.code == 639)
                out.push_back(m.text);
        return out;
    }
    int poolRequests() const { return m_poolRequests; }
    void clear() { m_messages.clear(); }

private:
    MyParamPool m_pool;
    std::vector<Message> m_messages;
    int m_poolRequests = 0;
};

inline void putLe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline uint32_t le32At(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// A boot image ("CY") with sections of the given data words, its end section and checksum word
// (the sum of every data word, or `storedChecksum` when given).
struct BootSection {
    uint32_t address;
    std::vector<uint32_t> words;
};
inline std::vector<uint8_t> makeBootImage(const std::vector<BootSection>& sections, const uint32_t* storedChecksum = nullptr,
                                          uint32_t entry = 0x40000000)
{
    std::vector<uint8_t> out = {'C', 'Y', 0x1C, 0xB0};
    uint32_t sum = 0;
    for (const BootSection& s : sections) {
        putLe32(out, static_cast<uint32_t>(s.words.size()));
        putLe32(out, s.address);
        for (uint32_t w : s.words) {
            putLe32(out, w);
            sum += w;
        }
    }
    putLe32(out, 0);
    putLe32(out, entry);
    putLe32(out, storedChecksum ? *storedChecksum : sum);
    return out;
}

// A boot image of exactly `size` bytes (a multiple of 4, at least 28): one section of words made
// from their index.
inline std::vector<uint8_t> makeBootImageOfSize(size_t size, uint32_t seed = 0x9E3779B9)
{
    const size_t words = (size - 4 - 8 - 8 - 4) / 4;
    BootSection s{0x40003000, {}};
    for (size_t i = 0; i < words; ++i)
        s.words.push_back(static_cast<uint32_t>(i * seed + 0x01020304));
    return makeBootImage({s});
}

// Recomputes the checksum word of a one-section image built by makeBootImage after its data
// bytes were changed in place.
inline void fixBootChecksum(std::vector<uint8_t>& image)
{
    uint32_t sum = 0;
    size_t at = 4;
    for (;;) {
        uint32_t words = le32At(image, at);
        at += 8;
        if (words == 0)
            break;
        for (uint32_t i = 0; i < words; ++i, at += 4)
            sum += le32At(image, at);
    }
    for (int i = 0; i < 4; ++i)
        image[at + i] = static_cast<uint8_t>(sum >> (8 * i));
}

// A temporary folder for the files of one test, removed with what it holds.
class TempFiles {
public:
    TempFiles()
    {
        char dir[] = "/tmp/morvane-flash-test-XXXXXX";
        if (mkdtemp(dir))
            m_dir = dir;
    }
    ~TempFiles()
    {
        for (const std::string& path : m_files)
            unlink(path.c_str());
        rmdir(m_dir.c_str());
    }
    TempFiles(const TempFiles&) = delete;
    TempFiles& operator=(const TempFiles&) = delete;

    std::string path(const std::string& name)
    {
        std::string p = m_dir + "/" + name;
        m_files.push_back(p);
        return p;
    }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::string p = path(name);
        FILE* f = std::fopen(p.c_str(), "wb");
        EXPECT_NE(f, nullptr) << p;
        if (f) {
            if (!bytes.empty()) {
                EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
            }
            std::fclose(f);
        }
        return p;
    }
    static std::vector<uint8_t> read(const std::string& path)
    {
        std::vector<uint8_t> out;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            int c;
            while ((c = std::fgetc(f)) != EOF)
                out.push_back(static_cast<uint8_t>(c));
            std::fclose(f);
        }
        return out;
    }

private:
    std::string m_dir;
    std::vector<std::string> m_files;
};

// Sets the record's path.
inline void setPath(FirmwareCmdBase& cmd, const std::string& path)
{
    size_t n = std::min(path.size(), static_cast<size_t>(FirmwareCmdBase::kPathSize - 1));
    for (size_t i = 0; i < n; ++i)
        cmd.m_filePath[i] = static_cast<wchar_t>(static_cast<unsigned char>(path[i]));
    cmd.m_filePath[n] = 0;
}

// The bytes of a hexadecimal dump ("0a ff ...").
inline std::vector<uint8_t> parseHexDump(const std::string& text)
{
    std::vector<uint8_t> out;
    std::istringstream in(text);
    std::string byte;
    while (in >> byte)
        out.push_back(static_cast<uint8_t>(std::strtoul(byte.c_str(), nullptr, 16)));
    return out;
}

// The simulated device's flash, `count` bytes from `address`.
inline std::vector<uint8_t> readFlash(const SimulatedBus& bus, int device, uint64_t address, uint64_t count)
{
    std::vector<uint8_t> out;
    while (count > 0) {
        const uint64_t n = std::min<uint64_t>(count, 16384);
        std::vector<uint8_t> part = parseHexDump(
            bus.command(device, "flash " + std::to_string(address) + " " + std::to_string(n)));
        EXPECT_EQ(part.size(), n);
        if (part.size() != n)
            break;
        out.insert(out.end(), part.begin(), part.end());
        address += n;
        count -= n;
    }
    return out;
}

inline std::vector<uint8_t> readEeprom(const SimulatedBus& bus, int device)
{
    return parseHexDump(bus.command(device, "eeprom"));
}

// Writes 256 bytes into the simulated EEPROM (bench access).
inline void writeEeprom(const SimulatedBus& bus, int device, const std::vector<uint8_t>& bytes)
{
    for (size_t at = 0; at < bytes.size(); at += 32) {
        std::string line = "eeprom-write " + std::to_string(at);
        char hex[4];
        for (size_t i = at; i < at + 32 && i < bytes.size(); ++i) {
            std::snprintf(hex, sizeof hex, " %02x", bytes[i]);
            line += hex;
        }
        bool ok = false;
        bus.command(device, line, &ok);
        EXPECT_TRUE(ok) << line;
    }
}

// The serial-number text of a 256-byte EDID ("" for another length).
inline std::string edidSerialOf(const std::vector<uint8_t>& edid)
{
    return edid.size() == 256 ? CypressEdidTools::getEdidSeriesNoFromBuf(edid.data()) : std::string();
}

// Another identity: a valid `edid` with another product code (byte 11, the base block's checksum
// repaired) and `serial` in its serial-number descriptor (the extension's checksum repaired).
inline std::vector<uint8_t> otherIdentity(std::vector<uint8_t> edid, const std::string& serial)
{
    const uint8_t code = static_cast<uint8_t>(edid[11] ^ 0x33);
    edid[127] = static_cast<uint8_t>(edid[127] - (code - edid[11]));
    edid[11] = code;
    EXPECT_TRUE(CypressEdidTools::updateEdidSeriesNo(edid.data(), 256, serial, UPDATE_SERIES_NUM_ALWAYS));
    return edid;
}

// The lines of a model's flash log ("mode 1", "erase 0", "status 1", "page 3 length 232", ...
// with " refused" for a refused one).
inline std::vector<std::string> flashLog(const SimulatedBus& bus, int device)
{
    std::vector<std::string> out;
    std::istringstream in(bus.command(device, "flash-log"));
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            out.push_back(line);
    return out;
}

// The flash-log lines that start with `op`.
inline std::vector<std::string> flashLogOf(const SimulatedBus& bus, int device, const std::string& op)
{
    std::vector<std::string> out;
    for (const std::string& line : flashLog(bus, device))
        if (line.rfind(op + " ", 0) == 0)
            out.push_back(line);
    return out;
}
