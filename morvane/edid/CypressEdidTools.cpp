/*
 * Searches caller-supplied buffers for EDIDs and serial numbers by trying byte positions in
 * ascending order, and patches what it finds in place. An EDID counts as valid when it has the
 * 8-byte header and its 256 bytes sum to 0 modulo 256. Every check comes before the first write,
 * which is what leaves a buffer unchanged on failure. Separately, getSeriesNo turns local
 * wall-clock seconds into hexadecimal text and seriesNoStringToTimeString turns them back; both
 * take their start date from serialClockOrigin, so the two must change together.
 */
#include "morvane/edid/CypressEdidTools.h"

#include "common/text/MyStringTools.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace {

constexpr uint8_t kEdidHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
// The text field follows these five bytes directly: 5 + 13 = 18, the whole descriptor.
constexpr uint8_t kSerialDescriptorTag[5] = {0x00, 0x00, 0x00, 0xFF, 0x00};
constexpr int kDescriptorSize = 18;
constexpr int kExtensionStart = 128;
// The last start at which a whole 18-byte descriptor lies inside the 256 bytes.
constexpr int kLastDescriptorStart = CypressEdidTools::kEdidSize - kDescriptorSize;

// 2 + 2 * 13 = 28 (0x1C): a length byte, a type byte and thirteen 2-byte characters.
constexpr int kUsbSerialDescriptorSize = 2 + 2 * CypressEdidTools::kSerialFieldSize;
constexpr const char* kUnprogrammedUsbSerials[] = {"0123456789012", "0123456789000"};

const char* const kPlaceholderLongSerials[] = {"0123456789012", "1234567890123"};
constexpr const char* kPlaceholderShortSerial = "1234567890";
// Well-formed hexadecimal that would decode to one second after the 2008 origin, so the decoder
// has to refuse it by name.
constexpr const char* kNoSerial = "0000000001";

bool hasEdidHeader(const uint8_t* bytes)
{
    return std::memcmp(bytes, kEdidHeader, sizeof kEdidHeader) == 0;
}

// Overflow of the running sum is harmless: it wraps at a multiple of 256, so the low byte stays
// right.
uint8_t byteSum(const uint8_t* bytes, int64_t length)
{
    unsigned sum = 0;
    for (int64_t i = 0; i < length; ++i)
        sum += bytes[i];
    return static_cast<uint8_t>(sum);
}

// Reads 256 bytes, so the caller must bound the position. The header test is needed besides the
// sum, because a block of zeros also sums to 0.
bool isValidEdidAt(const uint8_t* bytes)
{
    return hasEdidHeader(bytes) && byteSum(bytes, CypressEdidTools::kEdidSize) == 0;
}

// Start of the first serial-number descriptor in the extension block, or -1.
int findSerialDescriptor(const uint8_t* edid)
{
    // Every byte offset from 128 to 238 is tried, so the descriptor need not sit on an 18-byte
    // grid.
    for (int p = kExtensionStart; p <= kLastDescriptorStart; ++p) {
        if (std::memcmp(edid + p, kSerialDescriptorTag, sizeof kSerialDescriptorTag) == 0)
            return p;
    }
    return -1;
}

// A descriptor's text field, up to its first NUL.
std::string fieldText(const uint8_t* field)
{
    // A text that fills all 13 bytes has no NUL; the whole field is then the text.
    const void* nul = std::memchr(field, 0, CypressEdidTools::kSerialFieldSize);
    size_t length = nul ? static_cast<const uint8_t*>(nul) - field : CypressEdidTools::kSerialFieldSize;
    return std::string(reinterpret_cast<const char*>(field), length);
}

bool startsWith(const std::string& text, const char* prefix)
{
    size_t length = std::strlen(prefix);
    return text.size() >= length && text.compare(0, length, prefix) == 0;
}

// The length of the new serial picks the placeholders to compare with; a serial of neither 10 nor
// 13 characters finds none and so never replaces the old one. Only the beginning must match: with
// a 10-character serial, a field holding "1234567890123" also counts, as does "1234567890"
// followed by padding.
bool isPlaceholderFor(const std::string& current, const std::string& serial)
{
    if (serial.size() == static_cast<size_t>(CypressEdidTools::kSerialLongLength)) {
        for (const char* placeholder : kPlaceholderLongSerials) {
            if (startsWith(current, placeholder))
                return true;
        }
        return false;
    }
    if (serial.size() == static_cast<size_t>(CypressEdidTools::kSerialShortLength))
        return startsWith(current, kPlaceholderShortSerial);
    return false;
}

// First start p in [first, last] where `match` holds, or -1.
template <typename Match>
int64_t scanImage(int64_t first, int64_t last, Match match)
{
    // A negative `last` means that nothing fits: the loop does not run and the result is -1.
    for (int64_t p = first; p <= last; ++p) {
        if (match(p))
            return p;
    }
    return -1;
}

// Needs 28 readable bytes at `at` and at least 13 characters in `text`.
bool matchesUsbSerialDescriptor(const uint8_t* at, const char* text)
{
    if (at[0] != kUsbSerialDescriptorSize || at[1] != 0x03)
        return false;
    for (int i = 0; i < CypressEdidTools::kSerialFieldSize; ++i) {
        if (at[2 + 2 * i] != static_cast<uint8_t>(text[i]) || at[3 + 2 * i] != 0)
            return false;
    }
    return true;
}

boost::posix_time::ptime serialClockOrigin(size_t serialLength)
{
    int year = serialLength == static_cast<size_t>(CypressEdidTools::kSerialShortLength) ? 2008 : 2018;
    return boost::posix_time::ptime(boost::gregorian::date(year, 1, 1));
}

} // namespace

CypressEdidTools::CypressEdidTools(const std::wstring& name) : m_name(name) {}

void CypressEdidTools::updateEdid() {}

// 255 can also be a genuine sum, so only a result of 0 tells something definite: header present
// and sum right.
int CypressEdidTools::getEdidCheckSum(const uint8_t* bytes, int length)
{
    if (!bytes || length < static_cast<int>(sizeof kEdidHeader) || !hasEdidHeader(bytes))
        return 255;
    return byteSum(bytes, length);
}

std::string CypressEdidTools::getEdidSeriesNoFromBuf(const uint8_t* edid)
{
    if (!edid)
        return kNoSeriesNumber;
    int p = findSerialDescriptor(edid);
    if (p < 0)
        return kNoSeriesNumber;
    return fieldText(edid + p + sizeof kSerialDescriptorTag);
}

bool CypressEdidTools::updateEdidSeriesNo(uint8_t* edid, int length, const std::string& serial,
                                          UpdateSeriesNumType type)
{
    // The sum is taken over `length`, not over 256, to match the repair below, which covers the
    // same range.
    if (!edid || length < kEdidSize || !hasEdidHeader(edid) || byteSum(edid, length) != 0)
        return false;
    int p = findSerialDescriptor(edid);
    if (p < 0)
        return false;

    uint8_t* field = edid + p + sizeof kSerialDescriptorTag;
    bool write = type == UPDATE_SERIES_NUM_ALWAYS ||
                 (type == UPDATE_SERIES_NUM_IF_PLACEHOLDER && isPlaceholderFor(fieldText(field), serial));
    // Only the serial's own bytes are copied: one of 10 characters leaves the last 3 bytes of the
    // field as they were, and anything past 13 is cut off.
    if (write)
        std::memcpy(field, serial.data(), std::min(serial.size(), static_cast<size_t>(kSerialFieldSize)));

    // Subtracting the current sum brings the total back to 0. If the new text raised the sum by 5
    // and byte 255 was 0x02, it becomes 0xFD. Without a write the sum is still 0 and the byte
    // keeps its value.
    edid[kEdidSize - 1] = static_cast<uint8_t>(edid[kEdidSize - 1] - byteSum(edid, length));
    return true;
}

bool CypressEdidTools::getEdidDataFromSpiRom(const uint8_t* image, int imageLength, uint8_t* edid)
{
    if (!image || !edid || imageLength <= kEdidSize)
        return false;
    int64_t p = scanImage(0, int64_t(imageLength) - kEdidSize - 1,
                          [&](int64_t at) { return isValidEdidAt(image + at); });
    // Covers both no match (-1) and a match at byte 0. The scan stops at its first match, so an
    // EDID at byte 0 also hides later ones.
    if (p <= 0)
        return false;
    std::memcpy(edid, image + p, kEdidSize);
    return true;
}

bool CypressEdidTools::updateEdidDataInSpiRom(uint8_t* image, int imageLength, const uint8_t* edid,
                                              EdidImageLayout layout)
{
    // Writing an invalid EDID (a record without one is all zero) would wipe the image's own.
    if (!image || !edid || imageLength <= kEdidSize || getEdidCheckSum(edid, kEdidSize) != 0)
        return false;

    int64_t at = -1;
    if (layout == EdidImageLayout::Tagged) {
        constexpr int kTagToEdid = 5;
        // The last start leaves room for the tag, the byte after it and the EDID, 261 bytes in
        // all. A tag without a valid EDID behind it is passed over and the scan goes on.
        int64_t p = scanImage(0, int64_t(imageLength) - kTagToEdid - kEdidSize, [&](int64_t q) {
            return std::memcmp(image + q, "EDID", 4) == 0 && isValidEdidAt(image + q + kTagToEdid);
        });
        if (p >= 0)
            at = p + kTagToEdid;
    } else {
        int64_t p = scanImage(0, int64_t(imageLength) - kEdidSize - 1,
                              [&](int64_t q) { return isValidEdidAt(image + q); });
        if (p > 0)
            at = p;
    }
    if (at < 0)
        return false;
    // memmove, because `edid` may point into the image itself.
    std::memmove(image + at, edid, kEdidSize);
    return true;
}

bool CypressEdidTools::updateSeriesNumberInSpiRom(uint8_t* image, int imageLength,
                                                  const std::wstring& serial)
{
    if (!image || imageLength <= kEdidSize)
        return false;
    // The zeros supply the NUL padding of a short serial. Converting everything before the scan
    // means that a refused character leaves the image untouched.
    uint16_t units[kSerialFieldSize] = {};
    for (size_t i = 0; i < serial.size() && i < static_cast<size_t>(kSerialFieldSize); ++i) {
        if (static_cast<uint32_t>(serial[i]) > 0xFFFF)
            return false;
        units[i] = static_cast<uint16_t>(serial[i]);
    }
    // At least 257 bytes remain from each q, so the 28-byte comparison stays inside the image.
    // Both texts are tried at each position, so the lowest position wins, whichever text it holds.
    int64_t p = scanImage(0, int64_t(imageLength) - kEdidSize - 1, [&](int64_t q) {
        for (const char* text : kUnprogrammedUsbSerials) {
            if (matchesUsbSerialDescriptor(image + q, text))
                return true;
        }
        return false;
    });
    if (p <= 0)
        return false;
    // Only the 26 text bytes change, low byte first; the length and type bytes already fit.
    for (int i = 0; i < kSerialFieldSize; ++i) {
        image[p + 2 + 2 * i] = static_cast<uint8_t>(units[i] & 0xFF);
        image[p + 3 + 2 * i] = static_cast<uint8_t>(units[i] >> 8);
    }
    return true;
}

std::string CypressEdidTools::getSeriesNo(int form, int firstDigit, int secondDigit, int suffix)
{
    return getSeriesNo(form, firstDigit, secondDigit, suffix, std::chrono::system_clock::now());
}

std::string CypressEdidTools::getSeriesNo(int form, int firstDigit, int secondDigit, int suffix,
                                          std::chrono::system_clock::time_point now)
{
    using namespace boost::posix_time;

    std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::seconds>(now));
    // Whole seconds: a moment before the epoch must not round up.
    if (std::chrono::system_clock::from_time_t(seconds) > now)
        --seconds;
    std::tm local{};
    // localtime_r is not required to read TZ itself; tzset makes a changed zone count.
    tzset();
    if (!localtime_r(&seconds, &local))
        throw std::runtime_error("could not convert calendar time to local time");
    // Carries no time zone: the serial counts local wall-clock seconds, and decoding shows the
    // same clock reading in whatever zone it runs.
    ptime wallClock(boost::gregorian::date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                    hours(local.tm_hour) + minutes(local.tm_min) + boost::posix_time::seconds(local.tm_sec));

    bool shortForm = form == kSerialShortLength;
    int64_t elapsed = (wallClock - serialClockOrigin(shortForm ? kSerialShortLength : kSerialLongLength))
                          .total_seconds();
    // The count is a 32-bit number on the wire; a moment before the origin prints as its
    // two's complement and decodes back to the same moment.
    unsigned count = static_cast<uint32_t>(elapsed);

    char text[64];
    // The widths are minimums, so the digits must lie in 0 to 15 and the suffix in 0 to 0xFFF; a
    // larger value lengthens the text and can shift the count. Form 10 with digits 1 and 2 at
    // 2008-01-02 00:00:00 gives 86400 = 0x15180, hence "1200015180".
    if (shortForm)
        std::snprintf(text, sizeof text, "%1.1X%1.1X%8.8X", unsigned(firstDigit), unsigned(secondDigit), count);
    else
        std::snprintf(text, sizeof text, "%1.1X%1.1X%8.8X%3.3X", unsigned(firstDigit), unsigned(secondDigit),
                      count, unsigned(suffix));
    return text;
}

std::string CypressEdidTools::seriesNoStringToTimeString(const std::string& serial)
{
    if (serial.empty() || serial == kNoSerial || serial.size() < static_cast<size_t>(kSerialShortLength))
        return kNoSeriesNumber;
    uint32_t count = 0;
    for (size_t i = 0; i < serial.size(); ++i) {
        char c = serial[i];
        bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!hex)
            return kNoSeriesNumber;
        // Characters 2 to 9 hold the count, whose eight digits exactly fill 32 bits. The others
        // are only checked for being hexadecimal.
        if (i >= 2 && i < 10)
            count = count << 4 | static_cast<uint32_t>(MyStringTools::hexCharToInteger(c));
    }

    // The signed cast undoes the two's complement: FFFFFFFF is -1, one second before the origin.
    // The range is thus about 68 years either way.
    boost::posix_time::ptime moment =
        serialClockOrigin(serial.size()) + boost::posix_time::seconds(static_cast<int32_t>(count));
    boost::gregorian::date day = moment.date();
    boost::posix_time::time_duration time = moment.time_of_day();

    char text[64];
    // The year has no leading zero: "1200015180" shows as 8/01/02:00/00/00.
    std::snprintf(text, sizeof text, "%d/%2.2d/%2.2d:%2.2d/%2.2d/%2.2d", int(day.year()) % 100,
                  int(day.month()), int(day.day()), int(time.hours()), int(time.minutes()),
                  int(time.seconds()));
    return "Series NO. : " + serial + " (" + text + ")";
}
