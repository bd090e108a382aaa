/*
 * Answers the vendor HID reports: setReport and getReport refuse everything while the boot state
 * is bricked, then apply a fault set for the report id, and otherwise hand the report to handleSet
 * or handleGet. Those two work on the I2C bus, the flash and a little session state: flash mode,
 * the last I2C read result and a pending reset. A reset report is merely noted; the caller
 * collects it with takeResetRequest and runs boot, which drops the session state and judges the
 * flash contents anew.
 */
#include "devsim/models/capture/VendorFirmware.h"

#include <algorithm>

#include "devsim/models/capture/BootImage.h"

namespace devsim::capture {

namespace {
constexpr uint8_t kHdcpRegister = 0x24;
// A value of register 0x24, not an address, although the switch's I2C address is 0x41 as well.
constexpr uint8_t kHdcpDisable = 0x41;
// With address, register and count in front, 32 data bytes fill the 35 bytes that the family gives
// report 11.
constexpr size_t kMaxI2cWrite = 32;
}  // namespace

// The bus takes ownership of the chips; the raw pointers kept here are what attach returned, cast
// back to the type just created. No boot happens here, so m_state holds its defaults until boot is
// called.
VendorFirmware::VendorFirmware(const IModelClock& clock, const FirmwareConfig& config)
    : m_clock(clock), m_config(config), m_i2c(clock)
{
    m_bridge = static_cast<BridgeMcu*>(m_i2c.attach(BridgeMcu::kAddress, std::make_unique<BridgeMcu>(clock)));
    m_bridge->setFirmwareVersion(config.version);
    m_eeprom = static_cast<EdidEeprom*>(m_i2c.attach(config.eepromAddress, std::make_unique<EdidEeprom>(clock)));

    auto codec = std::make_unique<RegisterChip>("CS42L51 codec");
    codec->setDefault(0x01, 0xD9);  // chip id and revision
    codec->setReadOnly(0x01);
    m_codec = static_cast<RegisterChip*>(m_i2c.attach(kCodecAddress, std::move(codec)));

    auto hdcp = std::make_unique<RegisterChip>("HDCP switch");
    hdcp->setDefault(kHdcpRegister, 0x40);
    m_hdcp = static_cast<RegisterChip*>(m_i2c.attach(kHdcpSwitchAddress, std::move(hdcp)));
    // The gate reads the switch's register when it is called, so an I2C write to the switch shows
    // in the bridge's HDCP flag without further wiring. The lambda holds this, which ties it to
    // the object at its present address.
    m_bridge->setHdcpGate([this] { return m_hdcp->value(kHdcpRegister) != kHdcpDisable; });

    m_receiver = static_cast<RegisterChip*>(
        m_i2c.attach(kReceiverAddress, std::make_unique<RegisterChip>("MST3363 receiver")));
}

// Looks up the fault for a report id and uses up one of its counted applications. A count of 2
// hits two reports and is then erased; a count of 0 is not decremented and stays until it is
// cleared. The returned pointer refers to m_lastFault and is overwritten by the next hit.
const ReportFault* VendorFirmware::takeFault(uint8_t id)
{
    auto it = m_faults.find(id);
    if (it == m_faults.end())
        return nullptr;
    // Copied before the erase below, which would destroy the entry that the caller still has to
    // read.
    m_lastFault = it->second;
    if (it->second.count > 0 && --it->second.count == 0)
        m_faults.erase(it);
    return &m_lastFault;
}

ReportOutcome VendorFirmware::setReport(ReportKind kind, uint8_t id, const std::vector<uint8_t>& data,
                                        bool vendorForm)
{
    // Tested before takeFault, so a bricked device does not use up counted faults.
    if (m_state.bricked) {
        logReport(true, kind, id, data.size(), vendorForm, "stall");
        return ReportOutcome::stall();
    }
    if (const ReportFault* fault = takeFault(id)) {
        switch (fault->kind) {
        case FaultKind::Stall:
            logReport(true, kind, id, data.size(), vendorForm, "stall");
            return ReportOutcome::stall();
        case FaultKind::Timeout:
            logReport(true, kind, id, data.size(), vendorForm, "timeout");
            return {ReportOutcome::Kind::Timeout, {}};
        case FaultKind::Stale:
            // Taken but not acted on.
            logReport(true, kind, id, data.size(), vendorForm, "stale");
            return ReportOutcome::ack();
        case FaultKind::Short: {
            // The report takes full effect; the fault merely caps the answer. The log says "short"
            // even if handleSet refused the report.
            ReportOutcome outcome = handleSet(kind, id, data);
            outcome.limit = fault->shortLength;
            logReport(true, kind, id, data.size(), vendorForm, "short");
            return outcome;
        }
        case FaultKind::Vanish: {
            // The effect stays although the host gets no answer, so the result of handleSet is
            // dropped.
            handleSet(kind, id, data);
            logReport(true, kind, id, data.size(), vendorForm, "vanish");
            return {ReportOutcome::Kind::Vanish, {}};
        }
        }
    }
    ReportOutcome outcome = handleSet(kind, id, data);
    logReport(true, kind, id, data.size(), vendorForm, outcome.kind == ReportOutcome::Kind::Ack ? "ack" : "stall");
    return outcome;
}

// The length asked for goes into the log and does not shape the answer, which has the report's own
// size; cutting it is left to the caller.
ReportOutcome VendorFirmware::getReport(ReportKind kind, uint8_t id, size_t length, bool vendorForm)
{
    if (m_state.bricked) {
        logReport(false, kind, id, length, vendorForm, "stall");
        return ReportOutcome::stall();
    }
    if (const ReportFault* fault = takeFault(id)) {
        switch (fault->kind) {
        case FaultKind::Stall:
            logReport(false, kind, id, length, vendorForm, "stall");
            return ReportOutcome::stall();
        case FaultKind::Timeout:
            logReport(false, kind, id, length, vendorForm, "timeout");
            return {ReportOutcome::Kind::Timeout, {}};
        case FaultKind::Stale: {
            // The answer given before, without looking at the device's state again.
            auto it = m_lastAnswers.find(id);
            if (it != m_lastAnswers.end()) {
                logReport(false, kind, id, length, vendorForm, "stale");
                return ReportOutcome::ack(it->second);
            }
            // The fault's count has been used up all the same.
            break;  // nothing answered yet: a fresh answer
        }
        case FaultKind::Short: {
            ReportOutcome outcome = handleGet(kind, id);
            outcome.limit = fault->shortLength;
            logReport(false, kind, id, length, vendorForm, "short");
            return outcome;
        }
        // Unlike in setReport, the handler is not run, so a vanishing status read does not poll
        // the flash.
        case FaultKind::Vanish:
            logReport(false, kind, id, length, vendorForm, "vanish");
            return {ReportOutcome::Kind::Vanish, {}};
        }
    }
    ReportOutcome outcome = handleGet(kind, id);
    // Remembers the answer for a later Stale fault. Refusals and answers given under a Short fault
    // are not stored.
    if (outcome.kind == ReportOutcome::Kind::Ack)
        m_lastAnswers[id] = outcome.data;
    logReport(false, kind, id, length, vendorForm, outcome.kind == ReportOutcome::Kind::Ack ? "ack" : "stall");
    return outcome;
}

// Checks the report against the configured set, its kind and the repeated id byte, then acts on
// it. Each case tests its own minimum length before reading further bytes; longer, padded reports
// are accepted.
ReportOutcome VendorFirmware::handleSet(ReportKind kind, uint8_t id, const std::vector<uint8_t>& data)
{
    const VendorReport* report = findReport(m_config.reports, id);
    if (!report || report->kind != kind || data.empty() || data[0] != id)
        return ReportOutcome::stall();
    auto need = [&](size_t n) { return data.size() >= n; };

    switch (id) {
    case report::FlashMode: {
        if (!need(2) || data[1] > 1)
            return ReportOutcome::stall();
        m_flashMode = data[1] == 1;
        logFlash("mode", data[1], 0, true);
        return ReportOutcome::ack();
    }
    case report::FlashSectorErase: {
        if (!need(2))
            return ReportOutcome::stall();
        // Outside flash mode the && stops before eraseSector, so the flash is untouched, yet the
        // refused attempt is logged.
        const bool ok = m_flashMode && m_flash.eraseSector(data[1]);
        logFlash("erase", data[1], 0, ok);
        return ok ? ReportOutcome::ack() : ReportOutcome::stall();
    }
    case report::FlashPageWrite: {
        if (!need(5))
            return ReportOutcome::stall();
        // Page and length arrive high byte first: 0x20 0x00 is page 0x2000, 0x00 0x03 is three
        // data bytes.
        const unsigned page = data[1] << 8 | data[2];
        const unsigned length = data[3] << 8 | data[4];
        // The order matters: the length must fit a page and be present in the report before
        // programPage gets a pointer to the data.
        const bool ok = length <= NorFlash::kPageSize && need(5 + length) && m_flashMode &&
                        m_flash.programPage(page, data.data() + 5, length);
        logFlash("page", page, length, ok);
        return ok ? ReportOutcome::ack() : ReportOutcome::stall();
    }
    case report::I2cReadRequest: {
        if (!need(4))
            return ReportOutcome::stall();
        // Drops the top bit to get a 7-bit address: 0xD5 becomes 0x55.
        const uint8_t address = data[1] & 0x7F;
        std::vector<uint8_t> bytes(data[3], 0xFF);
        if (m_i2c.read(address, data[2], bytes.data(), bytes.size()) != I2cStatus::Ack) {
            // A failed read replaces the earlier result with 0xFF bytes, so a following result
            // report cannot pass old data off as new.
            m_readResult.assign(data[3], 0xFF);
            return ReportOutcome::stall();
        }
        m_readResult = std::move(bytes);
        return ReportOutcome::ack();
    }
    case report::I2cWrite: {
        if (!need(4) || data[3] > kMaxI2cWrite || !need(4 + static_cast<size_t>(data[3])))
            return ReportOutcome::stall();
        const bool ok = m_i2c.write(data[1] & 0x7F, data[2], data.data() + 4, data[3]) == I2cStatus::Ack;
        return ok ? ReportOutcome::ack() : ReportOutcome::stall();
    }
    case report::DeviceReset: {
        if (!need(2) || data[1] > 1)
            return ReportOutcome::stall();
        // A later request before the next takeResetRequest replaces this one.
        m_reset = data[1] == 0 ? ResetKind::Cold : ResetKind::Warm;
        return ReportOutcome::ack();
    }
    default:
        // Reports of the family that this firmware takes without acting on them.
        return ReportOutcome::ack();
    }
}

// Builds a zero-filled answer of the configured size plus one byte, so report 10 with size 33
// answers 34 bytes, and then fills in what the id calls for.
ReportOutcome VendorFirmware::handleGet(ReportKind kind, uint8_t id)
{
    const VendorReport* report = findReport(m_config.reports, id);
    if (!report || report->kind != kind)
        return ReportOutcome::stall();
    // Input reports carry their payload from the first byte on; feature reports begin with the id.
    std::vector<uint8_t> answer(report->size + 1u, 0);
    switch (id) {
    case report::FlashEraseStatus: {
        // Asking is what moves the erase on: with a busy count of 3, three status reads give 1 and
        // the fourth gives 0.
        const bool busy = m_flash.pollBusy();
        answer[0] = busy ? 1 : 0;
        logFlash("status", busy ? 1 : 0, 0, true);
        break;
    }
    case report::I2cReadResult:
        // Copies what fits and leaves the rest zero. The result is not consumed, so it can be read
        // again.
        std::copy_n(m_readResult.begin(), std::min(m_readResult.size(), answer.size()), answer.begin());
        break;
    case report::FlashMode:
        answer[0] = id;
        answer[1] = m_flashMode ? 1 : 0;
        break;
    default:
        if (kind == ReportKind::Feature)
            answer[0] = id;
        break;
    }
    return ReportOutcome::ack(std::move(answer));
}

ResetKind VendorFirmware::takeResetRequest()
{
    const ResetKind kind = m_reset;
    m_reset = ResetKind::None;
    return kind;
}

// Configured faults and the logs survive a boot. The returned reference is to m_state, which the
// next boot overwrites.
const BootState& VendorFirmware::boot()
{
    m_flashMode = false;
    m_reset = ResetKind::None;
    m_readResult.clear();
    m_lastAnswers.clear();
    m_i2c.boardReset();
    BootState state;
    const std::vector<uint8_t> bootArea = m_flash.read(0, kBootImageLimit);
    const FlashCheck image = checkBootImage(bootArea.data(), bootArea.size());
    state.bricked = !image.ok;
    state.reason = image.reason;
    uint8_t fpgaRecord[8];
    m_flash.read(kFpgaRecordAddress, fpgaRecord, sizeof fpgaRecord);
    // The FPGA record counts for nothing when the boot image was refused.
    state.fpgaLoaded = !state.bricked && checkFpgaRecord(fpgaRecord, m_flash.size()).ok;
    state.isochronous = m_bridge->isochronous();
    m_bridge->setVideoPathReady(state.fpgaLoaded);
    m_state = state;
    return m_state;
}

void VendorFirmware::clearLogs()
{
    m_flashLog.clear();
    m_reportLog.clear();
    m_i2c.clearLog();
}

void VendorFirmware::logFlash(const char* op, unsigned arg, unsigned length, bool accepted)
{
    // Drops the oldest entry first, so the log stays at kLogLimit entries.
    if (m_flashLog.size() >= kLogLimit)
        m_flashLog.pop_front();
    m_flashLog.push_back({m_clock.nowNs(), op, arg, length, accepted});
}

void VendorFirmware::logReport(bool isSet, ReportKind kind, uint8_t id, size_t length, bool vendorForm,
                               const char* outcome)
{
    if (m_reportLog.size() >= kLogLimit)
        m_reportLog.pop_front();
    m_reportLog.push_back({m_clock.nowNs(), isSet, kind, id, length, vendorForm, outcome});
}

}  // namespace devsim::capture
