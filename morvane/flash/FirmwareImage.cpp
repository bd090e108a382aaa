/*
 * Loads a boot image, FPGA bitstream or raw file into memory and refuses it with a readable
 * message unless its size and structure fit its kind. loadFile sizes the file before reading it,
 * then joins loadBytes in check(), which runs the static checkers and parsers over m_bytes. Those
 * work on a plain pointer and size, keep no state and report through an error code plus an
 * optional detail text. Failures end in fail(), which empties the object, so bytes and parse
 * results stay available only after a successful load.
 */
#include "morvane/flash/FirmwareImage.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Assembled byte by byte, so neither the pointer's alignment nor the host's byte order matters: 78
// 56 34 12 gives 0x12345678. The casts come before the shifts because a byte promotes to signed
// int, which a shift by 24 could overflow.
uint32_t readLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments against the format.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
    // Longer text is cut to 511 characters. File names are joined to messages as std::string
    // outside this helper, so long paths stay whole.
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

void setDetail(std::string* detail, std::string text)
{
    if (detail)
        *detail = std::move(text);
}

const char* kindText(FirmwareImageKind kind)
{
    switch (kind) {
    case FirmwareImageKind::BootImage: return "Firmware file";
    case FirmwareImageKind::FpgaBitstream: return "FPGA file";
    case FirmwareImageKind::RawData: break;
    }
    // RawData ends up here, as would a value outside the enum.
    return "File";
}

} // namespace

// Flattens the parse into the fixed ten-slot record. With 3 data sections, slots 0 to 2 hold them,
// slot 3 holds length 0 and the entry address, and wSectionCount is 4.
void BootImageInfo::toCypressImg(CYPRESS_IMG& record) const
{
    record = CYPRESS_IMG{};
    record.wSignature = signature;
    record.bImageCtl = imageCtl;
    record.bImageType = imageType;
    size_t kept = std::min<size_t>(sections.size(), 10);
    for (size_t i = 0; i < kept; ++i) {
        record.dSectionLength[i] = sections[i].lengthWords;
        record.dSectionAddress[i] = sections[i].address;
    }
    // With ten or more data sections no slot is left for the terminator, so the entry address is
    // not in the record.
    if (sections.size() < 10) {
        record.dSectionLength[sections.size()] = 0;
        record.dSectionAddress[sections.size()] = entryAddress;
    }
    record.dStoredCheckSum = storedChecksum;
    // Clamped before the cast: 65535 data sections plus the terminator would otherwise wrap to 0.
    record.wSectionCount = static_cast<uint16_t>(std::min<uint64_t>(sections.size() + 1, 0xFFFF));
}

// Walks the section list once, adding up data words as it goes. The signature is stored but not
// judged, and comparing the two checksums is left to checksumMatches(). The smallest image, 16
// bytes, has its end section at 4 and its checksum at 12.
FirmwareImageError FirmwareImage::parseBootImage(const uint8_t* bytes, uint64_t size, BootImageInfo& info,
                                                 std::string* detail)
{
    info = BootImageInfo{};
    if (!bytes || size < kMinBootImageSize) {
        setDetail(detail, format("%" PRIu64 " bytes, a boot image has at least %" PRIu64, bytes ? size : 0,
                                 kMinBootImageSize));
        return FirmwareImageError::TooShort;
    }
    info.signature = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    info.imageCtl = bytes[2];
    info.imageType = bytes[3];

    uint64_t offset = 4;
    for (;;) {
        // offset never exceeds size, so the subtraction cannot wrap; offset + 8 > size would be
        // the same test with an addition that might. The later bounds checks use the same form.
        if (size - offset < 8) {
            setDetail(detail, format("the section list has no end: section %zu at offset 0x%" PRIx64
                                     " runs past the end of the file",
                                     info.sections.size() + 1, offset));
            return FirmwareImageError::BadSectionList;
        }
        uint32_t lengthWords = readLe32(bytes + offset);
        uint32_t address = readLe32(bytes + offset + 4);
        uint64_t dataOffset = offset + 8;
        // Length 0 ends the list, so the address is the entry point and the next word is the
        // checksum, not data.
        if (lengthWords == 0) {
            info.entryAddress = address;
            if (size - dataOffset < 4) {
                setDetail(detail, format("no checksum after the last section (offset 0x%" PRIx64 ")", dataOffset));
                return FirmwareImageError::BadSectionList;
            }
            info.checksumOffset = dataOffset;
            info.storedChecksum = readLe32(bytes + dataOffset);
            info.trailingBytes = size - dataOffset - 4;
            return FirmwareImageError::None;
        }
        // Widened before multiplying: a length of 0x40000000 words would become 0 bytes in 32 bits
        // and pass the bounds check.
        uint64_t dataBytes = uint64_t(lengthWords) * 4;
        if (size - dataOffset < dataBytes) {
            setDetail(detail, format("section %zu at offset 0x%" PRIx64 " holds %" PRIu32
                                     " words but only %" PRIu64 " bytes follow",
                                     info.sections.size() + 1, offset, lengthWords, size - dataOffset));
            return FirmwareImageError::BadSectionList;
        }
        // The sum wraps modulo 2^32. It is taken only once the whole section is known to lie
        // inside the bytes, so a fault leaves the sum and the list in step.
        uint32_t sum = info.checksum;
        for (uint64_t at = dataOffset; at < dataOffset + dataBytes; at += 4)
            sum += readLe32(bytes + at);
        info.checksum = sum;
        info.sections.push_back({lengthWords, address, dataOffset});
        // A 2-word section at offset 4 has its data at 12 to 19, so the next section starts at 20.
        offset = dataOffset + dataBytes;
    }
}

FirmwareImageError FirmwareImage::parseFpgaBitstream(const uint8_t* bytes, uint64_t size, FpgaBitstreamInfo& info,
                                                     std::string* detail)
{
    info = FpgaBitstreamInfo{};
    if (!bytes || size == 0) {
        setDetail(detail, "the file is empty");
        return FirmwareImageError::TooShort;
    }
    // checkSize supplies the error and its text. Past this point the size is at most 16514815, so
    // the cast to 32 bits loses nothing.
    if (size > FlashLayout::kMaxFpgaBitstreamSize)
        return checkSize(size, FirmwareImageKind::FpgaBitstream, detail);
    info.bitstreamLength = static_cast<uint32_t>(size);
    if (size < 8 || bytes[0] != 0xFF || bytes[1] != 0x00)
        return FirmwareImageError::None; // raw data, no header

    info.hasHeader = true;
    // The end of the header starts at 2 .. size - 7: at least two bytes of bitstream follow it.
    const uint8_t* limit = bytes + size - 2;
    // The limit bounds the whole five-byte match, not just its start. A 9-byte file therefore has
    // one possible position, offset 2, and an 8-byte file has none.
    const uint8_t* found = std::search(bytes + 2, limit, std::begin(kFpgaHeaderEnd), std::end(kFpgaHeaderEnd));
    if (found == limit) {
        setDetail(detail, "it begins FF 00 but its header has no end (FF FF FF BD B3)");
        return FirmwareImageError::BadFpgaHeader;
    }
    // The pattern has one FF ahead of the sync word, hence the 1: a match at offset 100 puts the
    // sync word at 101.
    info.syncOffset = static_cast<uint64_t>(found - bytes) + 1;
    return FirmwareImageError::None;
}

// Needs only the size, so loadFile can call it before allocating. Both limits are inclusive: a
// boot image of 262143 bytes passes, one of 262144 does not.
FirmwareImageError FirmwareImage::checkSize(uint64_t size, FirmwareImageKind kind, std::string* detail)
{
    if (kind == FirmwareImageKind::BootImage) {
        if (size < kMinBootImageSize) {
            setDetail(detail, format("%" PRIu64 " bytes, a boot image has at least %" PRIu64, size,
                                     kMinBootImageSize));
            return FirmwareImageError::TooShort;
        }
        if (size > FlashLayout::kMaxBootImageSize) {
            setDetail(detail, format("%" PRIu64 " bytes, a boot image must end before flash address 0x%" PRIx64
                                     " (at most %" PRIu64 " bytes)",
                                     size, FlashLayout::kFpgaSizeRecordAddress, FlashLayout::kMaxBootImageSize));
            return FirmwareImageError::TooLarge;
        }
        return FirmwareImageError::None;
    }
    if (size == 0) {
        setDetail(detail, "the file is empty");
        return FirmwareImageError::TooShort;
    }
    if (kind == FirmwareImageKind::RawData) {
        if (size > FlashLayout::kFlashSize) {
            setDetail(detail, format("%" PRIu64 " bytes, larger than the %" PRIu64 " MiB flash", size,
                                     FlashLayout::kFlashSize >> 20));
            return FirmwareImageError::TooLarge;
        }
        return FirmwareImageError::None;
    }
    if (size > FlashLayout::kMaxFpgaBitstreamSize) {
        setDetail(detail, format("%" PRIu64 " bytes, a bitstream from flash address 0x%" PRIx64
                                 " must fit the %" PRIu64 " MiB flash (at most %" PRIu64 " bytes)",
                                 size, FlashLayout::kFpgaBitstreamAddress, FlashLayout::kFlashSize >> 20,
                                 FlashLayout::kMaxFpgaBitstreamSize));
        return FirmwareImageError::TooLarge;
    }
    return FirmwareImageError::None;
}

FirmwareImageError FirmwareImage::checkBootSignature(const uint8_t* bytes, uint64_t size, std::string* detail)
{
    if (!bytes || size < sizeof kBootSignature) {
        setDetail(detail, format("%" PRIu64 " bytes, a boot image has at least %" PRIu64, bytes ? size : 0,
                                 kMinBootImageSize));
        return FirmwareImageError::TooShort;
    }
    if (std::equal(std::begin(kBootSignature), std::end(kBootSignature), bytes))
        return FirmwareImageError::None;
    // Bytes outside printable ASCII appear in hex only, which keeps control characters out of the
    // message. 4D 5A is shown as 4D 5A ("MZ").
    auto printable = [](uint8_t c) { return c >= 0x20 && c < 0x7F; };
    std::string text = format("%02X %02X", bytes[0], bytes[1]);
    if (printable(bytes[0]) && printable(bytes[1]))
        text += format(" (\"%c%c\")", bytes[0], bytes[1]);
    setDetail(detail, text + format(", the device boots only images signed %02X %02X (\"%c%c\")", kBootSignature[0],
                                    kBootSignature[1], kBootSignature[0], kBootSignature[1]));
    return FirmwareImageError::BadSignature;
}

// The record is filled even when the parse fails, with the sections read up to the fault, so a
// caller that needs a whole image must look at complete. Bytes too short to parse return 0.
uint32_t FirmwareImage::getCypressImageInfoFromBuf(CYPRESS_IMG* record, const uint8_t* bytes, uint64_t size,
                                                   bool* complete)
{
    BootImageInfo info;
    FirmwareImageError error = parseBootImage(bytes, size, info);
    if (record)
        info.toCypressImg(*record);
    if (complete)
        *complete = error == FirmwareImageError::None;
    return info.checksum;
}

const char* FirmwareImage::errorName(FirmwareImageError error)
{
    switch (error) {
    case FirmwareImageError::None: return "no error";
    case FirmwareImageError::FileNotFound: return "file not found";
    case FirmwareImageError::FileUnreadable: return "file unreadable";
    case FirmwareImageError::TooShort: return "too short";
    case FirmwareImageError::BadSectionList: return "invalid section list";
    case FirmwareImageError::BadSignature: return "wrong signature";
    case FirmwareImageError::BadFpgaHeader: return "invalid FPGA header";
    case FirmwareImageError::TooLarge: return "too large";
    }
    return "unknown error";
}

// Drops the results of an earlier load too, so a failed reload never leaves old bytes behind.
// Returns false so that callers can return its result directly.
bool FirmwareImage::fail(FirmwareImageError error, const std::string& message)
{
    m_bytes.clear();
    m_boot = BootImageInfo{};
    m_fpga = FpgaBitstreamInfo{};
    m_error = error;
    m_errorMessage = message;
    return false;
}

bool FirmwareImage::loadFile(const std::string& path, FirmwareImageKind kind)
{
    m_kind = kind;
    std::string name = std::string(kindText(kind)) + " \"" + path + "\"";

    // O_NONBLOCK keeps open() from waiting for a writer when the path is a FIFO; the regular-file
    // test below then rejects it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Saved at once, since building the message or closing the file may change errno.
        int err = errno;
        return fail(err == ENOENT || err == ENOTDIR ? FirmwareImageError::FileNotFound
                                                    : FirmwareImageError::FileUnreadable,
                    "Cannot open " + name + ": " + std::strerror(err));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return fail(FirmwareImageError::FileUnreadable, "Cannot read " + name + ": " + std::strerror(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(FirmwareImageError::FileUnreadable, "Cannot read " + name + ": not a regular file");
    }

    uint64_t size = static_cast<uint64_t>(st.st_size);
    std::string detail;
    // Done before the buffer is allocated, so a huge file costs no memory.
    FirmwareImageError error = checkSize(size, kind, &detail);
    if (error != FirmwareImageError::None) {
        ::close(fd);
        return fail(error, name + " is " + (error == FirmwareImageError::TooLarge ? "too large: " : "too short: ") +
                               detail);
    }

    std::vector<uint8_t> bytes(size);
    uint64_t done = 0;
    // read() may return less than asked, so the loop continues from done. A signal only repeats
    // the call, while 0 means the file shrank after fstat; bytes appended since then are not read.
    while (done < size) {
        ssize_t n = ::read(fd, bytes.data() + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int err = n < 0 ? errno : 0;
            ::close(fd);
            return fail(FirmwareImageError::FileUnreadable,
                        "Cannot read " + name + ": " +
                            (err ? std::strerror(err) : "the file ended early (changed while reading?)"));
        }
        done += static_cast<uint64_t>(n);
    }
    ::close(fd);
    // m_bytes is replaced only once the file has been read whole.
    m_bytes = std::move(bytes);
    return check(name);
}

bool FirmwareImage::loadBytes(std::vector<uint8_t> bytes, FirmwareImageKind kind, const std::string& name)
{
    m_kind = kind;
    m_bytes = std::move(bytes);
    return check(std::string(kindText(kind)) + " \"" + name + "\"");
}

bool FirmwareImage::check(const std::string& name)
{
    m_boot = BootImageInfo{};
    m_fpga = FpgaBitstreamInfo{};
    std::string detail;
    // Repeated for loadFile, but the only size check that loadBytes gets.
    FirmwareImageError error = checkSize(m_bytes.size(), m_kind, &detail);
    if (error == FirmwareImageError::None) {
        if (m_kind == FirmwareImageKind::BootImage) {
            // The signature comes before the section list, so a file of another type is reported
            // as such and not as a damaged list. RawData gets no check beyond its size.
            error = checkBootSignature(m_bytes.data(), m_bytes.size(), &detail);
            if (error == FirmwareImageError::None)
                error = parseBootImage(m_bytes.data(), m_bytes.size(), m_boot, &detail);
        } else if (m_kind == FirmwareImageKind::FpgaBitstream)
            error = parseFpgaBitstream(m_bytes.data(), m_bytes.size(), m_fpga, &detail);
    }
    switch (error) {
    case FirmwareImageError::None:
        m_error = error;
        m_errorMessage.clear();
        return true;
    case FirmwareImageError::TooShort: return fail(error, name + " is too short: " + detail);
    case FirmwareImageError::TooLarge: return fail(error, name + " is too large: " + detail);
    case FirmwareImageError::BadSectionList: return fail(error, name + " has an invalid section list: " + detail);
    case FirmwareImageError::BadSignature: return fail(error, name + " has a wrong signature: " + detail);
    case FirmwareImageError::BadFpgaHeader: return fail(error, name + " has an invalid header: " + detail);
    default: return fail(error, name + ": " + detail);
    }
}
