/*
 * Formats device, signal, firmware, serial-number and frame-count values into the texts the window
 * displays. Each method works from its arguments alone and keeps no state, so calls need no order.
 * Missing input such as no signal lock, a short serial or no frames is answered by an early return
 * before any decoding or arithmetic. norvikSerialOfPathId cuts a path id to the length of a long
 * serial, a form that seriesNoStringToTimeString can decode.
 */
#include "vexmoor/window/StatusTextTools.h"

#include "common/text/HexDigit.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cstdio>
#include <cstring>

namespace {

// Two separate digits and eight count digits; the long form adds a suffix of three characters.
constexpr std::size_t kShortSerialLength = 10;
constexpr std::size_t kLongSerialLength = 13;

}  // namespace

std::string StatusTextTools::fieldText(const char* field, std::size_t size)
{
    // strnlen stops at the size, so a field filled to its last character needs no terminator.
    return std::string(field, strnlen(field, size));
}

QString StatusTextTools::deviceListEntry(const std::string& pathId, const std::string& name, bool present)
{
    QString id = QString::fromStdString(pathId);
    id.replace('&', '_');
    const QString text = QString::fromStdString(name);
    if (present)
        return text.isEmpty() ? id : id + " (" + text + ")";
    return text.isEmpty() ? id + "(*** Not connected ***)"
                          : id + " (" + text + ") *** Not connected ***";
}

QString StatusTextTools::signalLockText(const VideoSignalInfo& info)
{
    if (!info.m_bSignalLock)
        return "No Signal";
    return info.m_bHdcpOn ? "Signal Lock, HDCP : ON" : "Signal Lock, HDCP : OFF";
}

QString StatusTextTools::resolutionText(const VideoSignalInfo& info)
{
    if (!info.m_bSignalLock)
        return QString();
    return QString::number(info.m_width) + "x" + QString::number(info.m_height);
}

QString StatusTextTools::fpsText(const VideoSignalInfo& info)
{
    if (!info.m_bSignalLock)
        return QString();
    char rate[32];
    // %g drops trailing zeros, so 5994 gives 59.94 but 6000 gives 60.
    std::snprintf(rate, sizeof rate, "%g", info.m_fpsX100 / 100.0);
    return QString::fromLatin1(rate) + (info.m_bInterlaced ? "fps, interlace" : "fps, progressive");
}

QString StatusTextTools::firmwareText(const std::string& name, int version)
{
    char text[64];
    // Only the two numbers go through the fixed buffer; the name is joined afterwards, so its
    // length is not limited.
    std::snprintf(text, sizeof text, ", Ver:%d_%d", version / 100, version % 100);
    return QString::fromStdString(name) + QString::fromLatin1(text);
}

QString StatusTextTools::seriesNoStringToTimeString(const std::string& serial)
{
    // The length test must come before the indexing below, which reads up to serial[9].
    if (serial == "0000000001" || serial.size() < kShortSerialLength)
        return "No Series Number";

    // hexDigit is negative for a character that is no digit; the clamp shows it as 0.
    const int d1 = std::max(hexDigit(serial[0]), 0);
    const int d2 = std::max(hexDigit(serial[1]), 0);
    uint32_t count = 0;
    for (std::size_t i = 2; i < kShortSerialLength; ++i) {
        const int digit = hexDigit(serial[i]);
        if (digit < 0)
            break;
        // Eight digits of four bits fill the 32 bits exactly. 1A0003G000 stops at the G with 0003
        // read, a count of 3 seconds.
        count = count << 4 | static_cast<uint32_t>(digit);
    }
    // Reading the bits as signed lets a count of 80000000 or more reach back before the base date.
    const int32_t seconds = static_cast<int32_t>(count);

    const bool shortForm = serial.size() == kShortSerialLength;
    const QDateTime base(QDate(shortForm ? 2008 : 2018, 1, 1), QTime(0, 0, 0), Qt::LocalTime);
    const QDateTime moment = base.addSecs(seconds).toLocalTime();

    char head[128];
    std::snprintf(head, sizeof head, " : %1.1X, %1.1X", unsigned(d1), unsigned(d2));
    QString line = "Edid Series = " + QString::fromStdString(serial) + QString::fromLatin1(head) +
                   "__" + moment.toString("yy/MM/dd:HH/mm/ss");
    // substr takes what is there, so eleven characters give a suffix of one.
    if (!shortForm)
        line += "_" + QString::fromStdString(serial.substr(kShortSerialLength,
                                                           kLongSerialLength - kShortSerialLength));
    return line;
}

std::string StatusTextTools::norvikSerialOfPathId(const std::string& pathId)
{
    const std::size_t slash = pathId.rfind('\\');
    // A backslash at the end makes this equal to the length, which substr accepts and answers with
    // an empty text.
    const std::size_t from = slash == std::string::npos ? 0 : slash + 1;
    return pathId.substr(from, kLongSerialLength);
}

QString StatusTextTools::frameStatisticsText(int fpsX100, unsigned int elapsedMs, long long frames)
{
    if (frames <= 0 || fpsX100 <= 0)
        return QString();
    // 1000.0 turns milliseconds into a rate per second: 90 frames in 3000 ms give 30.
    const double average = elapsedMs > 0 ? static_cast<double>(frames) * 1000.0 / elapsedMs : 0.0;
    char text[192];
    std::snprintf(text, sizeof text,
                  "Frame Rate : %d fps, Total = %lld, Duration = %6.2f Sec, Avg = %3.3f fps",
                  fpsX100 / 100, frames, elapsedMs / 1000.0, average);
    return QString::fromLatin1(text);
}
