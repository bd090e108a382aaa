// The capture model's control commands (devsim-ctl <device> <command> ...).
#include "devsim/models/capture/CaptureModel.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "devsim/models/capture/BootImage.h"
#include "devsim/models/capture/CaptureSettings.h"

namespace devsim::capture {

// Each step writes at most a space, two digits and the terminator, which fills the 4-byte buffer
// exactly. The space is left out before the first byte, so 0x0a, 0xff gives "0a ff" and an empty
// range gives an empty string.
std::string CaptureModel::hexDump(const uint8_t* data, size_t count) const
{
    std::string out;
    char byte[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(byte, sizeof byte, i ? " %02x" : "%02x", data[i]);
        out += byte;
    }
    return out;
}

// This table only describes the commands. The dispatch is the chain of name comparisons in
// command(), so a new command needs an entry here and a branch there.
std::vector<CommandInfo> CaptureModel::commands() const
{
    return {
        {"signal", "[locked=0|1] [width=N] [height=N] [fps=F] [interlaced=0|1] [hdcp=0|1] [flag1=0|1] [flag4=0|1]",
         "set the input signal (no arguments: show it)"},
        {"status", "", "boot state, transfer mode, flash mode, frame counter, stream"},
        {"i2c-read", "<address> <register> <count>", "read chip registers (bench access, not logged)"},
        {"i2c-write", "<address> <register> <hex bytes...>", "write chip registers (bench access)"},
        {"eeprom", "[offset] [count]", "dump the EDID EEPROM (default: all 256 bytes)"},
        {"eeprom-write", "<offset> <hex bytes...>", "write EEPROM bytes (bench access)"},
        {"flash", "<address> [count]", "dump flash bytes (count default 256, at most 65536)"},
        {"flash-fill", "<address> <count> <hex byte>", "overwrite flash bytes (bench access)"},
        {"flash-image", "shipped|blank|bad", "put the shipped image, an erased flash or a corrupted image in flash"},
        {"i2c-log", "[clear]", "the I2C accesses the firmware made"},
        {"flash-log", "[clear]", "the flash operations (mode, erase, status, page)"},
        {"report-log", "[clear]", "the vendor reports received"},
        {"fault", "<report id> stall|timeout|short[=N]|stale|vanish[=ms] [count] | clear [id]",
         "inject a fault on a report id (count 0 = every time)"},
        {"faults", "", "list the faults in place"},
        {"reset", "cold|warm", "reset as the reset report does"},
        {"reset-delay", "[ms]", "time off the bus after a reset"},
        {"erase-busy", "<polls>|forever", "status polls that report busy after a sector erase"},
        {"frame-counter", "[value]", "show or set the 16-bit frame counter"},
        {"advance", "<ms>", "move the model's clock (models plugged with clock=manual)"},
    };
}

// Compares the name with each branch in turn, and a matching branch returns its own result. Bad
// arguments are reported by throwing std::invalid_argument, which the handler at the end turns
// into an error result, so a branch should finish its checks before it changes the model.
CommandResult CaptureModel::command(const std::string& name, const std::vector<std::string>& args)
{
    try {
        // Checks the index before using it, so a branch can ask for an argument without testing
        // args.size() and the user reads, for example, "missing address".
        auto arg = [&](size_t i, const char* what) {
            if (i >= args.size())
                throw std::invalid_argument(std::string("missing ") + what);
            return args[i];
        };
        auto number = [&](size_t i, const char* what) { return parseNumber(arg(i, what), what); };

        if (name == "signal") {
            // The words are applied to a copy, and a word without '=' throws before setSignal. A
            // rejected command therefore leaves the old signal whole, even if earlier words were
            // good. With no arguments the current signal is set again and shown.
            InputSignal s = m_firmware.bridge().signal();
            for (const std::string& word : args) {
                const size_t eq = word.find('=');
                if (eq == std::string::npos)
                    throw std::invalid_argument("expected key=value: " + word);
                applySignalWord(s, word.substr(0, eq), word.substr(eq + 1));
            }
            setSignal(s);
            return CommandResult::ok(signalText(s));
        }
        if (name == "status") {
            const BootState& st = m_firmware.state();
            std::ostringstream o;
            // "mode" comes from the boot state and "mode_register" from the bridge MCU's register
            // as it is now. They are printed separately because a write to the register changes
            // the second value directly.
            o << "boot=" << (st.bricked ? "bricked (" + st.reason + ")" : std::string("ok"))
              << " fpga=" << (st.fpgaLoaded ? "loaded" : "none") << " mode=" << (st.isochronous ? "iso" : "bulk")
              << " mode_register=" << int(m_firmware.bridge().transferMode())
              << " audio=" << int(m_firmware.bridge().audioInputCode())
              << " flash_mode=" << (m_firmware.flashMode() ? 1 : 0)
              << " erasing=" << (m_firmware.flash().busy() ? 1 : 0)
              << " frame_counter=" << m_firmware.bridge().frameCounter()
              << " streaming=" << (m_video.running() ? 1 : 0) << " frames=" << m_video.framesCompleted()
              << " reset_delay_ms=" << m_resetDelayMs << " " << signalText(m_firmware.bridge().signal());
            return CommandResult::ok(o.str());
        }
        if (name == "i2c-read") {
            const auto address = static_cast<uint8_t>(number(0, "address"));
            const auto reg = static_cast<uint8_t>(number(1, "register"));
            const auto count = static_cast<size_t>(number(2, "count"));
            // Checked before the buffer is allocated. A negative number would become a huge size_t
            // and fail the upper bound.
            if (count == 0 || count > 256)
                throw std::invalid_argument("count: 1 to 256");
            // The chip object is called directly instead of running a bus transfer, which keeps
            // bench reads out of the I2C log.
            II2cChip* chip = m_firmware.i2c().chip(address);
            if (!chip)
                return CommandResult::error("no chip at that address");
            std::vector<uint8_t> bytes(count);
            if (chip->read(reg, bytes.data(), count) != I2cStatus::Ack)
                return CommandResult::error("not acknowledged");
            return CommandResult::ok(hexDump(bytes.data(), count));
        }
        if (name == "i2c-write") {
            const auto address = static_cast<uint8_t>(number(0, "address"));
            const auto reg = static_cast<uint8_t>(number(1, "register"));
            std::vector<uint8_t> bytes;
            // Register data starts at the third argument. With none given, the chip gets a write
            // of length 0, which the bridge MCU acknowledges without changing anything.
            for (size_t i = 2; i < args.size(); ++i)
                bytes.push_back(parseByte(args[i]));
            II2cChip* chip = m_firmware.i2c().chip(address);
            if (!chip)
                return CommandResult::error("no chip at that address");
            if (chip->write(reg, bytes.data(), bytes.size()) != I2cStatus::Ack)
                return CommandResult::error("not acknowledged");
            return CommandResult::ok();
        }
        if (name == "eeprom") {
            const size_t offset = args.size() > 0 ? static_cast<size_t>(number(0, "offset")) : 0;
            // The default count reaches to the end, so offset 0x80 dumps 128 bytes. An offset
            // above 256 makes this subtraction wrap, but the test of the offset below rejects it
            // before the count matters.
            const size_t count = args.size() > 1 ? static_cast<size_t>(number(1, "count")) : 256 - offset;
            if (offset >= 256 || count == 0 || offset + count > 256)
                throw std::invalid_argument("offset and count within 256 bytes");
            return CommandResult::ok(hexDump(m_firmware.eeprom().data() + offset, count));
        }
        if (name == "eeprom-write") {
            const size_t offset = static_cast<size_t>(number(0, "offset"));
            // Works on a copy of all 256 bytes and loads it back in one go, so an exception while
            // parsing a later byte leaves the EEPROM as it was.
            std::vector<uint8_t> bytes(m_firmware.eeprom().data(), m_firmware.eeprom().data() + 256);
            if (offset + args.size() - 1 > 256)
                throw std::invalid_argument("beyond the EEPROM");
            // Argument 0 is the offset, hence the - 1: offset 0x10 with two bytes fills 0x10 and
            // 0x11.
            for (size_t i = 1; i < args.size(); ++i)
                bytes[offset + i - 1] = parseByte(args[i]);
            m_firmware.eeprom().load(bytes.data(), bytes.size());
            return CommandResult::ok();
        }
        if (name == "flash") {
            const size_t address = static_cast<size_t>(number(0, "address"));
            const size_t count = args.size() > 1 ? static_cast<size_t>(number(1, "count")) : 256;
            // The address is tested first so that kSize - address cannot wrap. Comparing the count
            // with the space left also avoids the overflow that address + count could have.
            if (count == 0 || count > 65536 || address >= NorFlash::kSize || count > NorFlash::kSize - address)
                throw std::invalid_argument("address and count within the flash, count at most 65536");
            return CommandResult::ok(hexDump(m_firmware.flash().read(address, count).data(), count));
        }
        if (name == "flash-fill") {
            const size_t address = static_cast<size_t>(number(0, "address"));
            const size_t count = static_cast<size_t>(number(1, "count"));
            const uint8_t value = parseByte(arg(2, "byte"));
            if (address >= NorFlash::kSize || count > NorFlash::kSize - address)
                throw std::invalid_argument("beyond the flash");
            m_firmware.flash().fill(address, count, value);
            return CommandResult::ok();
        }
        if (name == "flash-image") {
            const std::string kind = arg(0, "image");
            NorFlash& flash = m_firmware.flash();
            if (kind == "blank") {
                // NOR flash reads 0xFF after an erase.
                flash.fill(0, NorFlash::kSize, 0xFF);
            } else if (kind == "shipped" || kind == "bad") {
                // The image is rebuilt from the model's product and variant at each call. The EDID
                // pointer is null for variants that carry no EDID in the image.
                const auto edid = makeCaptureEdid(m_layout.product, m_variant.edidSerial);
                const auto image = makeShippedBootImage(m_variant.edidInImage ? &edid : nullptr);
                // Erasing the whole boot area first removes what a longer image may have left
                // behind. The FPGA record and bitstream, from 0x40000 on, are not touched by this
                // branch.
                flash.fill(0, kBootImageLimit, 0xFF);
                flash.load(0, image.data(), image.size());
                // Inverting the last byte makes it differ whatever its value was: 0x3C becomes
                // 0xC3. In an image that ends with its checksum, checkBootImage then reports a
                // mismatch.
                if (kind == "bad")
                    flash.fill(image.size() - 1, 1, static_cast<uint8_t>(~image.back()));
            } else {
                throw std::invalid_argument("image: shipped, blank or bad");
            }
            return CommandResult::ok("takes effect at the next reset");
        }
        if (name == "i2c-log") {
            if (!args.empty() && args[0] == "clear") {
                m_firmware.i2c().clearLog();
                return CommandResult::ok();
            }
            std::ostringstream o;
            for (const I2cLogEntry& e : m_firmware.i2c().log()) {
                char head[64];
                // Time is printed as seconds and microseconds, cut rather than rounded: 1234567890
                // ns becomes 1.234567. The %06 padding keeps leading zeros, without which 1.000005
                // would read as 1.5.
                std::snprintf(head, sizeof head, "%lld.%06lld %s 0x%02x reg 0x%02x %s:",
                              static_cast<long long>(e.timeNs / 1000000000), static_cast<long long>(e.timeNs / 1000 % 1000000),
                              e.isWrite ? "write" : "read", e.address, e.reg, e.acked ? "ack" : "nak");
                o << head << (e.bytes.empty() ? "" : " ") << hexDump(e.bytes.data(), e.bytes.size()) << "\n";
            }
            return CommandResult::ok(o.str());
        }
        if (name == "flash-log") {
            // Clearing goes through the same clearLogs() call that report-log uses, whereas the
            // I2C log has a clear of its own.
            if (!args.empty() && args[0] == "clear") {
                m_firmware.clearLogs();
                return CommandResult::ok();
            }
            std::ostringstream o;
            for (const FlashLogEntry& e : m_firmware.flashLog()) {
                o << e.op << " " << e.arg;
                // The length is printed for page operations only.
                if (e.op == "page")
                    o << " length " << e.length;
                o << (e.accepted ? "" : " refused") << "\n";
            }
            return CommandResult::ok(o.str());
        }
        if (name == "report-log") {
            if (!args.empty() && args[0] == "clear") {
                m_firmware.clearLogs();
                return CommandResult::ok();
            }
            std::ostringstream o;
            for (const ReportLogEntry& e : m_firmware.reportLog()) {
                const char* kind = e.kind == ReportKind::Input ? "input" : e.kind == ReportKind::Output ? "output" : "feature";
                o << (e.isSet ? "set " : "get ") << kind << " " << int(e.id) << " length " << e.length
                  << (e.vendorForm ? " vendor" : " class") << " " << e.outcome << "\n";
            }
            return CommandResult::ok(o.str());
        }
        if (name == "fault") {
            const std::string first = arg(0, "report id");
            // "clear" has to be recognised before the argument is parsed as a number. With an id
            // it removes that one fault, without an id all of them.
            if (first == "clear") {
                if (args.size() > 1)
                    m_firmware.clearFault(static_cast<uint8_t>(number(1, "report id")));
                else
                    m_firmware.clearFaults();
                return CommandResult::ok();
            }
            const long long id = parseNumber(first, "report id");
            // The range is tested on the wide value, because narrowing to uint8_t first would turn
            // 257 into 1 and set the fault on another report.
            if (id < 1 || id > 255)
                throw std::invalid_argument("report id: 1 to 255");
            const std::string faultText = arg(1, "fault kind");
            const size_t eq = faultText.find('=');
            // Without '=' the position is npos and substr returns the whole text, so "stall" and
            // "short=8" take the same path.
            const std::string kind = faultText.substr(0, eq);
            ReportFault fault;
            if (kind == "stall")
                fault.kind = FaultKind::Stall;
            else if (kind == "timeout")
                fault.kind = FaultKind::Timeout;
            else if (kind == "short") {
                fault.kind = FaultKind::Short;
                // Plain "short" means a length of 1.
                fault.shortLength = eq == std::string::npos ? 1 : static_cast<size_t>(parseNumber(faultText.substr(eq + 1), "length"));
            } else if (kind == "stale")
                fault.kind = FaultKind::Stale;
            else if (kind == "vanish") {
                fault.kind = FaultKind::Vanish;
                // Plain "vanish" stores -1 to mark that no return time was given, and the faults
                // command then prints it as "vanish=-1" if faultName returns the same word.
                fault.returnAfterMs = eq == std::string::npos ? -1 : static_cast<int>(parseNumber(faultText.substr(eq + 1), "ms"));
            } else
                throw std::invalid_argument("fault kind: stall, timeout, short[=N], stale, vanish[=ms]");
            // A missing count becomes 0, which means every time. The sign is checked before
            // setFault, so a refused command leaves any fault already on this id in place.
            fault.count = args.size() > 2 ? static_cast<int>(number(2, "count")) : 0;
            if (fault.count < 0)
                throw std::invalid_argument("count must not be negative");
            m_firmware.setFault(static_cast<uint8_t>(id), fault);
            return CommandResult::ok();
        }
        if (name == "faults") {
            std::ostringstream o;
            // A line holds id, kind with its parameter, and count, such as "3 short=8 2".
            for (const auto& [id, fault] : m_firmware.faults()) {
                o << int(id) << " " << faultName(fault.kind);
                if (fault.kind == FaultKind::Short)
                    o << "=" << fault.shortLength;
                if (fault.kind == FaultKind::Vanish)
                    o << "=" << fault.returnAfterMs;
                o << " " << fault.count << "\n";
            }
            return CommandResult::ok(o.str());
        }
        if (name == "reset") {
            const std::string kind = args.empty() ? "cold" : args[0];
            if (kind != "cold" && kind != "warm")
                throw std::invalid_argument("reset cold or warm");
            restart(m_resetDelayMs);
            return CommandResult::ok();
        }
        if (name == "reset-delay") {
            if (!args.empty()) {
                // The new delay is stored only after the sign check. It is handed to restart()
                // when a reset command runs, so it affects later reset commands. Without an
                // argument the branch just shows the value.
                const long long ms = number(0, "ms");
                if (ms < 0)
                    throw std::invalid_argument("ms must not be negative");
                m_resetDelayMs = static_cast<int>(ms);
            }
            return CommandResult::ok(std::to_string(m_resetDelayMs));
        }
        if (name == "erase-busy") {
            const std::string v = arg(0, "polls");
            // "forever" is not a number, so it is compared first and replaced by the flash model's
            // own constant.
            m_firmware.flash().setBusyPolls(v == "forever" ? NorFlash::kForeverBusy : static_cast<int>(parseNumber(v, "polls")));
            return CommandResult::ok();
        }
        if (name == "advance") {
            // The cast gives null unless the model runs on a manual clock, since real time cannot
            // be moved by a command.
            auto* manual = dynamic_cast<ManualModelClock*>(m_clock.get());
            if (!manual)
                return CommandResult::error("the model runs on the real clock (plug it with clock=manual)");
            const long long ms = number(0, "ms");
            // Model time must not run backwards: FrameCounter measures from a stored start time
            // and falls back to its base value when the clock is not past it. Moving forward 1000
            // ms at a running 60 fps adds 60 frames.
            if (ms < 0)
                throw std::invalid_argument("ms must not be negative");
            manual->advanceMs(ms);
            return CommandResult::ok();
        }
        if (name == "frame-counter") {
            // Only the low 16 bits are kept, so 65536 sets 0. Counting goes on from the new value
            // at the current rate, and the value shown next is read back from the counter.
            if (!args.empty())
                m_firmware.bridge().setFrameCounter(static_cast<uint16_t>(number(0, "value")));
            return CommandResult::ok(std::to_string(m_firmware.bridge().frameCounter()));
        }
    } catch (const std::invalid_argument& e) {
        // Only std::invalid_argument and types derived from it become an error result. Other
        // exceptions pass on to the caller, so new argument checks should throw this type.
        return CommandResult::error(e.what());
    }
    // Names that match no branch go to the base class, which receives the arguments unchanged.
    return DeviceModel::command(name, args);
}

}  // namespace devsim::capture
