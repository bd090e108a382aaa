// EDID validity and checksum repair, the serial-number descriptor, the EDID and the USB serial
// string inside a firmware image, and the device serial number (made from the clock, decoded back
// to the date it encodes).
//
// Every operation works on the buffers it is given and keeps no state. Lengths are honoured: no
// operation reads or writes outside the bytes it was given. An operation that fails leaves the
// buffers unchanged.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// How updateEdidSeriesNo treats the serial already in the EDID.
enum UpdateSeriesNumType {
    UPDATE_SERIES_NUM_IF_PLACEHOLDER = 2, // write only over a placeholder serial
    UPDATE_SERIES_NUM_ALWAYS = 3,         // write unconditionally
};

// Where a firmware image keeps its EDID.
enum class EdidImageLayout {
    Plain,  // 256 valid EDID bytes anywhere after the image's first byte
    Tagged, // the ASCII tag "EDID", one byte, then the EDID
};

class CypressEdidTools {
public:
    static constexpr int kEdidSize = 256;
    static constexpr int kSerialFieldSize = 13;
    static constexpr int kSerialShortLength = 10;
    static constexpr int kSerialLongLength = 13;
    static constexpr const char* kNoSeriesNumber = "No Series Number";

    explicit CypressEdidTools(const std::wstring& name = std::wstring());

    // Does nothing.
    void updateEdid();

    // 255 when the bytes do not begin with the EDID header (fewer than 8 bytes never do);
    // otherwise the sum of the first `length` bytes modulo 256. A 256-byte EDID is valid exactly
    // when this is 0 for length 256.
    static int getEdidCheckSum(const uint8_t* bytes, int length);

    // The text of the first serial-number descriptor (00 00 00 FF 00) that starts in the
    // extension block of a 256-byte EDID, up to its first NUL and at most 13 characters;
    // "No Series Number" without one.
    static std::string getEdidSeriesNoFromBuf(const uint8_t* edid);

    // Writes `serial` into the serial-number descriptor of the extension block as `type` says,
    // then repairs byte 255 so that the first `length` bytes sum to 0. False, with nothing
    // changed, when `length` is below 256, the header is missing, the bytes do not sum to 0, or
    // there is no serial-number descriptor.
    static bool updateEdidSeriesNo(uint8_t* edid, int length, const std::string& serial,
                                   UpdateSeriesNumType type);

    // Copies the first valid EDID of a firmware image to `edid` (256 bytes). False when the
    // image is 256 bytes or shorter, has no valid EDID, or its first one starts at byte 0.
    static bool getEdidDataFromSpiRom(const uint8_t* image, int imageLength, uint8_t* edid);

    // Replaces the EDID of a firmware image by `edid`, which must itself be valid. Plain: the
    // EDID that getEdidDataFromSpiRom finds; Tagged: the first valid EDID five bytes after an
    // "EDID" tag. False, with the image unchanged, when either is missing.
    static bool updateEdidDataInSpiRom(uint8_t* image, int imageLength, const uint8_t* edid,
                                       EdidImageLayout layout);

    // Programs the first unprogrammed USB serial string descriptor of a firmware image (1C 03,
    // then "0123456789012" or "0123456789000" in UTF-16LE) with the first 13 characters of
    // `serial` (NUL-padded). False when the image is 256 bytes or shorter, holds no such
    // descriptor, its first one is at byte 0, or a character lies outside UTF-16's single units.
    static bool updateSeriesNumberInSpiRom(uint8_t* image, int imageLength,
                                           const std::wstring& serial);

    // A new serial from the local wall clock: form 10 gives the short form (seconds since
    // 2008-01-01 00:00:00), any other form the long one (seconds since 2018-01-01 00:00:00 and a
    // 3-digit suffix). Throws std::runtime_error when the time cannot be converted to local time.
    static std::string getSeriesNo(int form, int firstDigit, int secondDigit, int suffix);
    // The same at the moment `now`, taken in the local time zone (TZ).
    static std::string getSeriesNo(int form, int firstDigit, int secondDigit, int suffix,
                                   std::chrono::system_clock::time_point now);

    // "Series NO. : <serial> (yy/mm/dd:hh/mm/ss)" for the moment the serial encodes;
    // "No Series Number" for "0000000001", an empty serial, one shorter than 10 characters or
    // one holding a character that is not a hexadecimal digit.
    static std::string seriesNoStringToTimeString(const std::string& serial);

private:
    std::wstring m_name;
    [[maybe_unused]] int m_reserved = 0;
};
