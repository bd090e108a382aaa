// The byte-level vendor HID channel of one device, and the vendor report family it carries.
#pragma once

// Report ids of the vendor report family. Every report is built in a buffer of
// kVendorHidReportBufferSize bytes: the id in byte 0, the payload from byte 1. Two-byte values
// are big-endian (hi, lo).
enum VendorHidReportId : unsigned char {
    HID_RPT_FLASH_MODE = 1,           // feature, 1: enter (1) / leave (0) flash write mode
    HID_RPT_FLASH_PAGE_WRITE = 4,     // output, 260: page hi, lo; length hi, lo; up to 256 bytes
    HID_RPT_FLASH_SECTOR_ERASE = 5,   // output, 1: sector number
    HID_RPT_FLASH_ERASE_STATUS = 6,   // input, 1: 0 finished, other values busy
    HID_RPT_I2C_READ_REQUEST = 9,     // output, 3: 7-bit address, register, byte count
    HID_RPT_I2C_READ_RESULT = 10,     // input, 33: the bytes read, from reply byte 0 on
    HID_RPT_I2C_WRITE = 11,           // output, 35: address, first register, count, up to 32 bytes
    HID_RPT_DEVICE_RESET = 18,        // output, 1: 0 cold reset, 1 warm reset
};

inline constexpr unsigned long kVendorHidReportBufferSize = 262;

// The channel through which every higher layer sends and receives the vendor reports. It has no
// virtual destructor: a channel is always deleted through its concrete class. A report's `length`
// is the size of the buffer the caller hands over: a transport never reads or writes past it, and
// sends the report at its own size.
class IHidTools {
public:
    virtual int hidWrite(const unsigned char* data, unsigned long length) = 0;
    virtual int hidReadTimeout(unsigned char* data, unsigned long length, int milliseconds) = 0;
    virtual int hidRead(unsigned char* data, unsigned long length) = 0;
    virtual int hidSetNonBlocking(int nonblock) = 0;
    virtual int hidGetFeatureReport(unsigned char* data, unsigned long length) = 0;
    virtual int hidSendFeatureReport(const unsigned char* data, unsigned long length) = 0;
    virtual int hidReportRead(void* data, unsigned long length) = 0;
    virtual int hidReportWrite(void* data, unsigned long length) = 0;
    virtual const char* getManufactureStr() = 0;
    virtual const char* getProductStr() = 0;
    virtual const char* getSeriesNumStr() = 0;
    virtual bool isDevOk() = 0;
    virtual int hidWriteFile(const unsigned char* data, unsigned long length) = 0;
    virtual int hidReadFile(unsigned char* data, unsigned long length) = 0;

protected:
    ~IHidTools() = default;
};
