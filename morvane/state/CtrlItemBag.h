// CtrlItemBag: a device's state as libMorvane knows it (sources, capability lists, input signal,
// firmware version, serial number, readiness). It is the first part of the library's device record;
// the programs read it through the pointers the exported functions hand out, and keep copies.
//
// A plain record without virtual operations. Its layout is shared by the library and the programs,
// which each compile this code: append nothing in the middle.
//
// Sharing a live record
// ---------------------
// A live record is written by its device's worker thread while a program reads it. The record
// carries its own lock word (in a field that both sides see at the same place, so the library's and
// the program's copies of this code lock the same word):
//   - Writers (the worker and the commands it runs) store into a live record only while they hold
//     CtrlItemBagLock on it, and hold it only for the stores: never across a device transfer or a
//     sleep. Read the device into locals first, then store them under the lock.
//   - Readers never read a live record's fields directly. They take a consistent copy with
//     copySharedFrom() (or snapshotOf()), and read the copy. The copy is made under the lock, so it
//     never holds a half-written signal or a capability list that is being refilled.
// The lock is not recursive: a holder must not copy the same record with copySharedFrom().
// Copying a record with the copy constructor or assignment does not take the lock: use them on
// records that no other thread writes (copies, a command set's own record), or under the lock.
#pragma once

#include "morvane/state/CtrlItemTypes.h"
#include "morvane/state/SignalInfo.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class IDevHandle;
struct CtrlItemBag;

// The lock word of a record: a spin lock that yields, then sleeps, while another thread holds it.
// Copying a record gives the copy an unlocked word; assigning a record keeps the target's word.
class CtrlItemBagLockWord {
public:
    CtrlItemBagLockWord() = default;
    CtrlItemBagLockWord(const CtrlItemBagLockWord&) noexcept {}
    CtrlItemBagLockWord& operator=(const CtrlItemBagLockWord&) noexcept { return *this; }

    void lock() const noexcept;
    bool try_lock() const noexcept;
    void unlock() const noexcept;
    bool isLocked() const noexcept { return m_word.load(std::memory_order_relaxed) != 0; }

private:
    mutable std::atomic<uint64_t> m_word{0};
};

// Holds a record's lock for its scope.
class CtrlItemBagLock {
public:
    explicit CtrlItemBagLock(const CtrlItemBag& record) noexcept;
    ~CtrlItemBagLock();
    CtrlItemBagLock(const CtrlItemBagLock&) = delete;
    CtrlItemBagLock& operator=(const CtrlItemBagLock&) = delete;

private:
    const CtrlItemBagLockWord& m_word;
};

struct CtrlItemBag {
    static constexpr std::size_t kDeviceNameSize = 256;
    static constexpr std::size_t kDevicePathSize = 256;
    static constexpr std::size_t kSeriesNumberSize = 64;

    QtAudioExtSrc m_audioExtSrc = QT_AUDIO_EXT_SRC_LINE_IN;
    QtAudioMixerSrc m_audioMixerSrc = QT_AUDIO_MIXER_SRC_HDMI;
    int32_t m_audioLineInVolumeDbX100 = 0;
    int32_t m_audioMicrophoneVolumeDbX100 = 0;
    QtUsbStreamMode m_usbTransferMode = QT_USB_STREAM_MODE_BULK;
    QtVideoSrcType m_videoSrc = QT_VIDEO_SRC_HDMI;
    QtAudioSrcType m_audioSrc = QT_AUDIO_SRC_DEFAULT;
    std::vector<QtBroadcastType> m_broadcastTypeList;  // stays empty
    std::vector<QtVideoSrcType> m_videoSrcList;        // video inputs of the model
    std::vector<QtAudioSrcType> m_audioSrcList;        // stays empty
    std::vector<QtAudioExtSrc> m_audioExtSrcList;      // external inputs of the model
    std::vector<QtAudioMixerSrc> m_audioMixerSrcList;  // mixes of the model
    QtBroadcastType m_broadcastType = QT_BROADCAST_NONE;
    bool m_broadcastOn = false;
    VideoSignalInfo m_videoSignalInfo;
    int32_t m_firmwareVersion = 0;  // b0*1000000 + b1*10000 + b2*100 + b3
    char m_deviceName[kDeviceNameSize] = {};
    char m_devicePath[kDevicePathSize] = {};      // only in a command set's own record
    char m_seriesNumber[kSeriesNumberSize] = {};  // serial-number text from the EDID
    int32_t m_reserved1[2] = {0, 0};
    IDevHandle* m_devHandle = nullptr;  // the device this record belongs to (not owned)
    uint32_t m_frameCounter = 0;        // the device's 16-bit frame counter, last value read
    uint32_t m_initReady = 0;           // 1 once the worker has read the device, 0 when it ends
    CtrlItemBagLockWord m_accessLock;   // see "Sharing a live record"
    int32_t m_reserved2[4] = {0, 0, 0, 1};
    AudioSignalInfo m_audioSignalInfo;
    int32_t m_reserved3 = 0;
    int64_t m_reserved4 = 0;

    CtrlItemBag() = default;
    explicit CtrlItemBag(IDevHandle* device) : m_devHandle(device) {}

    bool isInitReady() const { return m_initReady != 0; }

    // Store a text into one of the fixed fields: zero-terminated, zero-filled, cut to the field's
    // size - 1 characters; null clears the field. False when the text was cut.
    bool setDeviceName(const char* text) { return setText(m_deviceName, text); }
    bool setDevicePath(const char* text) { return setText(m_devicePath, text); }
    bool setSeriesNumber(const char* text) { return setText(m_seriesNumber, text); }
    template <std::size_t N>
    static bool setText(char (&field)[N], const char* text) { return copyText(field, N, text); }

    // This record becomes a consistent copy of a live record, taken under the live record's lock.
    // This record must not be shared (it is written without its own lock).
    void copySharedFrom(const CtrlItemBag& live);
    // A consistent copy of a live record.
    static CtrlItemBag snapshotOf(const CtrlItemBag& live);

private:
    static bool copyText(char* field, std::size_t size, const char* text);
};

inline CtrlItemBagLock::CtrlItemBagLock(const CtrlItemBag& record) noexcept
    : m_word(record.m_accessLock)
{
    m_word.lock();
}

inline CtrlItemBagLock::~CtrlItemBagLock() { m_word.unlock(); }
