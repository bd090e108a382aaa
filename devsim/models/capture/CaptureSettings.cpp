#include "devsim/models/capture/CaptureSettings.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace devsim::capture {

long long parseNumber(const std::string& text, const char* what)
{
    try {
        size_t used = 0;
        // Base 0 lets the prefix choose the base: "16" and "0x10" both give 16, while "010" is
        // octal and gives 8.
        const long long v = std::stoll(text, &used, 0);
        // "1080p" converts only four of its five characters, so it drops to the throw below, as do
        // text that is no number and values out of range.
        if (used == text.size())
            return v;
    } catch (const std::exception&) {
    }
    throw std::invalid_argument(std::string("bad ") + what + ": " + text);
}

uint8_t parseByte(const std::string& text)
{
    std::string t = text;
    // A bare "0x" keeps its prefix and is refused below, because only its "0" converts.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        t = t.substr(2);
    size_t used = 0;
    unsigned long v = 0;
    try {
        v = std::stoul(t, &used, 16);
    } catch (const std::exception&) {
        used = 0;
    }
    // The range check also catches a minus sign: "-1" wraps to a huge unsigned value.
    if (t.empty() || used != t.size() || v > 0xFF)
        throw std::invalid_argument("bad byte: " + text);
    return static_cast<uint8_t>(v);
}

bool parseFlag(const std::string& text)
{
    if (text == "1" || text == "on" || text == "yes" || text == "true")
        return true;
    if (text == "0" || text == "off" || text == "no" || text == "false")
        return false;
    throw std::invalid_argument("bad flag: " + text);
}

const char* faultName(FaultKind kind)
{
    switch (kind) {
    case FaultKind::Stall: return "stall";
    case FaultKind::Timeout: return "timeout";
    case FaultKind::Short: return "short";
    case FaultKind::Stale: return "stale";
    case FaultKind::Vanish: return "vanish";
    }
    // Answers for a value that has no case above.
    return "?";
}

std::string signalText(const InputSignal& s)
{
    char text[160];
    // %g drops trailing zeros and keeps six significant digits: 60.0 prints as 60 and 59.94 as
    // 59.94.
    std::snprintf(text, sizeof text, "locked=%d width=%u height=%u fps=%g interlaced=%d hdcp=%d flag1=%d flag4=%d",
                  s.locked, s.width, s.height, s.fps, s.interlaced, s.hdcp, s.flagBit1, s.flagBit4);
    return text;
}

void applySignalWord(InputSignal& s, const std::string& key, const std::string& value)
{
    if (key == "locked")
        s.locked = parseFlag(value);
    else if (key == "width")
        s.width = static_cast<uint16_t>(parseNumber(value, "width"));
    else if (key == "height")
        s.height = static_cast<uint16_t>(parseNumber(value, "height"));
    else if (key == "fps") {
        try {
            size_t used = 0;
            s.fps = std::stod(value, &used);
            if (used != value.size() || s.fps < 0)
                throw std::invalid_argument(value);
        } catch (const std::exception&) {
            throw std::invalid_argument("bad fps: " + value);
        }
    } else if (key == "interlaced")
        s.interlaced = parseFlag(value);
    else if (key == "hdcp")
        s.hdcp = parseFlag(value);
    else if (key == "flag1")
        s.flagBit1 = parseFlag(value);
    else if (key == "flag4")
        s.flagBit4 = parseFlag(value);
    else
        throw std::invalid_argument("unknown signal setting: " + key);
}

void applyReportSizes(std::vector<VendorReport>& reports, const std::string& text)
{
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, end - start);
        const size_t colon = item.find(':');
        if (colon == std::string::npos)
            throw std::invalid_argument("report_sizes: <id>:<size>[,<id>:<size>...], not " + item);
        const long long id = parseNumber(item.substr(0, colon), "report id");
        const long long size = parseNumber(item.substr(colon + 1), "report size");
        // The report and its id byte must fit one control transfer (wLength).
        if (size < 1 || size > 0xFFFE)
            throw std::invalid_argument("report_sizes: size " + std::to_string(size) + " outside 1 to 65534");
        auto report = std::find_if(reports.begin(), reports.end(), [&](const VendorReport& r) { return r.id == id; });
        if (report == reports.end())
            throw std::invalid_argument("report_sizes: no report " + std::to_string(id));
        report->size = static_cast<uint16_t>(size);
        start = end + 1;
    }
}

std::array<uint8_t, 4> parseVersion(const std::string& text)
{
    std::array<uint8_t, 4> v{};
    unsigned a, b, c, d;
    char tail;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 || c > 255 ||
        d > 255)
        throw std::invalid_argument("bad fw version (a.b.c.d): " + text);
    v = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c), static_cast<uint8_t>(d)};
    return v;
}

}  // namespace devsim::capture
