// A device's channel and signal status: the last signal information reported for it, kept per
// video channel (one, or four for four-channel cards of group 5).
#pragma once

#include "tolvex/handle/DevParamRecords.h"

#include <cstdint>
#include <mutex>

class IDevHandle;

// A signal resolution.
struct SigResData {
    int width = 0;
    int height = 0;
    bool flag = false;
    int frameRateX100 = 0;
};

// Video source codes; only stored and copied (the status record uses 0).
enum VideoSourceType : int32_t {
    VideoSourceType_0 = 0,
};

// The status of one video channel.
struct XDMA_VideoInfo {
    uint8_t signalLock = 0;
    int width = 0;
    int height = 0;
    uint8_t resFlag = 0;  // the SigResData flag
    int frameRateX100 = 6000;
    int reserved[6] = {};
    int audio[5] = {1, 2, 48000, 16, 4176};  // only stored and copied
    uint32_t fourCC = kFourCC_YUY2;
};

// The channel-status record of four-channel cards. Bits 8 to 11 of a status word stand for
// channels 0 to 3 being active.
struct ChFpgaStatus {
    uint32_t status1 = 0x3f00;
    uint32_t status2 = 0x3f;
    int bIndependentWins = 0;  // used as bool
};

inline constexpr int kDevChInfoChannels = 16;

// The information about one signal change.
struct DevChInfo {
    VideoSourceType videoSource = VideoSourceType_0;
    int width = 0;
    int height = 0;
    uint8_t resFlag = 0;
    int frameRateX100 = 0;
    int reserved = -1;
    bool signalLock = false;
    XDMA_VideoInfo ch[kDevChInfoChannels];
    ChFpgaStatus fpgaStatus;

    DevChInfo() = default;
    // The source and the resolution; the signal is locked when the width is above 0. The first
    // channel takes the resolution too.
    DevChInfo(VideoSourceType src, const SigResData& res);
};

class DevChSigInterface {
public:
    virtual bool isIndependent4WinMode() = 0;
    virtual void getDevChStatus(int ch, XDMA_VideoInfo& out) = 0;
    virtual ChFpgaStatus* getChFpgaStatusXilinx() = 0;
    virtual int getDevCaptureWidth() = 0;
    virtual int getDevCaptureHeight() = 0;
    virtual int getDevChVideoWidth(int ch) = 0;
    virtual int getDevChVideoHeight(int ch) = 0;
    virtual int getDevChVideoFrameRateX100(int ch) = 0;
    virtual bool getDevChVideoIs1001(int ch) = 0;
    virtual bool isSignalLock(int ch) = 0;
    virtual int getActiveChCount() = 0;

protected:
    ~DevChSigInterface() = default;  // never deleted through the interface
};

class DevChSigStatus final : public DevChSigInterface {
public:
    // Asks the owner once whether it is a four-channel card (group 5, attribute 0x1).
    explicit DevChSigStatus(IDevHandle* owner);
    DevChSigStatus(const DevChSigStatus& other);
    DevChSigStatus& operator=(const DevChSigStatus&) = delete;
    ~DevChSigStatus() = default;

    // Takes the source, resolution, lock and FPGA status of info, and the channel records of the
    // channels below the channel count.
    void onDevChSignalChanged(const DevChInfo* info);

    bool isIndependent4WinMode() override;
    void getDevChStatus(int ch, XDMA_VideoInfo& out) override;  // out unchanged out of range
    // A copy of the channel-status record taken under the lock, kept for the calling thread until
    // its next call; writing to it changes nothing (use setChFpgaStatus or setChActive).
    ChFpgaStatus* getChFpgaStatusXilinx() override;
    int getDevCaptureWidth() override;
    int getDevCaptureHeight() override;
    int getDevChVideoWidth(int ch) override;           // 0 out of range
    int getDevChVideoHeight(int ch) override;          // 0 out of range
    int getDevChVideoFrameRateX100(int ch) override;   // 6000 out of range
    bool getDevChVideoIs1001(int ch) override;         // the channel's first byte; false out of range
    bool isSignalLock(int ch) override;
    int getActiveChCount() override;

    // The channel-status record as one piece, under the lock.
    ChFpgaStatus getChFpgaStatus() const;
    void setChFpgaStatus(const ChFpgaStatus& status);
    // Channel ch (0 to 3) in the status word the window mode selects: the second word with
    // independent windows, else the first. Out of range: false, nothing changes.
    bool isChActive(int ch) const;
    void setChActive(int ch, bool on);

    int getChCount() const { return m_chCount; }
    bool is4ChCard() const { return m_b4Ch; }
    IDevHandle* getOwner() const { return m_owner; }

private:
    bool inRange(int ch) const { return ch >= 0 && ch < m_chCount; }
    int activeChCount() const;

    // Guards m_info: the worker reports signal changes and the program switches channels and loads
    // settings while other threads read them.
    mutable std::mutex m_lock;
    DevChInfo m_info;
    IDevHandle* m_owner;
    int m_chCount = 1;
    bool m_b4Ch = false;
};
