// The firmware behind the vendor HID reports: the I2C tunnel to the board's chips, the SPI flash
// programming, the reset, and the boot from flash. Bus-independent: reports in, answers out.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devsim/models/capture/BridgeMcu.h"
#include "devsim/models/capture/I2cBus.h"
#include "devsim/models/capture/ModelClock.h"
#include "devsim/models/capture/NorFlash.h"
#include "devsim/models/capture/VendorReports.h"

namespace devsim::capture {

struct ReportOutcome {
    enum class Kind {
        Ack,      // answered; GET: `data` is the report as the device sends it
        Stall,    // refused
        Timeout,  // never answered
        Vanish,   // taken, then the device leaves the bus before answering
    };
    Kind kind = Kind::Stall;
    std::vector<uint8_t> data;
    size_t limit = SIZE_MAX;  // a short answer: at most this many bytes get through

    static ReportOutcome ack(std::vector<uint8_t> bytes = {}) { return {Kind::Ack, std::move(bytes)}; }
    static ReportOutcome stall() { return {Kind::Stall, {}}; }
};

enum class FaultKind { Stall, Timeout, Short, Stale, Vanish };

struct ReportFault {
    FaultKind kind = FaultKind::Stall;
    int count = 0;            // reports it applies to, 0 = every one
    size_t shortLength = 1;   // Short: bytes that get through
    int returnAfterMs = -1;   // Vanish: back on the bus after this delay, < 0 stays away
};

enum class ResetKind { None, Cold, Warm };

struct FlashLogEntry {
    int64_t timeNs = 0;
    std::string op;  // "mode", "erase", "status", "page"
    unsigned arg = 0;      // mode 0/1, sector, busy 0/1, page
    unsigned length = 0;   // page: data bytes
    bool accepted = true;
};

struct ReportLogEntry {
    int64_t timeNs = 0;
    bool isSet = false;  // SET_REPORT (host to device), else GET_REPORT
    ReportKind kind = ReportKind::Output;
    uint8_t id = 0;
    size_t length = 0;   // data stage bytes (SET) or bytes asked for (GET)
    bool vendorForm = false;
    std::string outcome;  // "ack", "stall", "timeout", "short", "stale", "vanish"
};

struct FirmwareConfig {
    uint8_t eepromAddress = 0x50;
    std::array<uint8_t, 4> version{1, 2, 3, 4};
    std::vector<VendorReport> reports = vendorReportFamily();  // the reports it takes, with their sizes
};

struct BootState {
    bool bricked = false;
    std::string reason;  // why the boot image was refused
    bool fpgaLoaded = false;
    bool isochronous = false;  // the transfer mode the device enumerates with
};

class VendorFirmware {
public:
    static constexpr size_t kLogLimit = 8192;
    static constexpr uint8_t kCodecAddress = 0x4A;
    static constexpr uint8_t kHdcpSwitchAddress = 0x41;
    static constexpr uint8_t kReceiverAddress = 0x02;

    VendorFirmware(const IModelClock& clock, const FirmwareConfig& config);

    // A SET_REPORT of an output or feature report: `data` is the data stage, the id first.
    ReportOutcome setReport(ReportKind kind, uint8_t id, const std::vector<uint8_t>& data, bool vendorForm = false);
    // A GET_REPORT of an input or feature report.
    ReportOutcome getReport(ReportKind kind, uint8_t id, size_t length, bool vendorForm = false);

    // The reset the host asked for since the last call (cleared by the call).
    ResetKind takeResetRequest();
    // Power-on or reset: the board's chips reset, the boot ROM checks the image in flash and the
    // FPGA loads its bitstream. The transfer mode, audio input, EEPROM and flash are kept.
    const BootState& boot();
    const BootState& state() const { return m_state; }

    I2cBus& i2c() { return m_i2c; }
    BridgeMcu& bridge() { return *m_bridge; }
    const BridgeMcu& bridge() const { return *m_bridge; }
    EdidEeprom& eeprom() { return *m_eeprom; }
    RegisterChip& codec() { return *m_codec; }
    RegisterChip& hdcpSwitch() { return *m_hdcp; }
    RegisterChip& receiver() { return *m_receiver; }
    NorFlash& flash() { return m_flash; }
    bool flashMode() const { return m_flashMode; }
    const std::vector<uint8_t>& readResult() const { return m_readResult; }
    const std::vector<VendorReport>& reports() const { return m_config.reports; }

    void setFault(uint8_t id, const ReportFault& fault) { m_faults[id] = fault; }
    void clearFault(uint8_t id) { m_faults.erase(id); }
    void clearFaults() { m_faults.clear(); }
    const std::map<uint8_t, ReportFault>& faults() const { return m_faults; }
    // The fault that hit the last report (for Vanish: its return delay).
    const ReportFault& lastFault() const { return m_lastFault; }

    const std::deque<FlashLogEntry>& flashLog() const { return m_flashLog; }
    const std::deque<ReportLogEntry>& reportLog() const { return m_reportLog; }
    void clearLogs();

private:
    const ReportFault* takeFault(uint8_t id);
    ReportOutcome handleSet(ReportKind kind, uint8_t id, const std::vector<uint8_t>& data);
    ReportOutcome handleGet(ReportKind kind, uint8_t id);
    void logFlash(const char* op, unsigned arg, unsigned length, bool accepted);
    void logReport(bool isSet, ReportKind kind, uint8_t id, size_t length, bool vendorForm, const char* outcome);

    const IModelClock& m_clock;
    FirmwareConfig m_config;
    I2cBus m_i2c;
    BridgeMcu* m_bridge = nullptr;
    EdidEeprom* m_eeprom = nullptr;
    RegisterChip* m_codec = nullptr;
    RegisterChip* m_hdcp = nullptr;
    RegisterChip* m_receiver = nullptr;
    NorFlash m_flash;
    BootState m_state;
    bool m_flashMode = false;
    std::vector<uint8_t> m_readResult;
    ResetKind m_reset = ResetKind::None;
    std::map<uint8_t, ReportFault> m_faults;
    ReportFault m_lastFault;
    std::map<uint8_t, std::vector<uint8_t>> m_lastAnswers;
    std::deque<FlashLogEntry> m_flashLog;
    std::deque<ReportLogEntry> m_reportLog;
};

}  // namespace devsim::capture
