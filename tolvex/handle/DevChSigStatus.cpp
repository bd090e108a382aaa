/*
 * Keeps the latest signal report of one device and answers queries from it, with one mutex between
 * readers and writers. onDevChSignalChanged takes over a whole report, while setChFpgaStatus and
 * setChActive touch only the channel-status record inside it. The owner's card type fixes the
 * channel count at 1 or 4 on construction, and that count bounds the per-channel signal queries.
 */
#include "tolvex/handle/DevChSigStatus.h"

#include "tolvex/handle/IDevHandle.h"

namespace {

bool isFourChannelCard(IDevHandle* h)
{
    return h && h->isDeviceGroup(DralDevGroup_Xilinx, DralDevAttr_FourChannel);
}

// Bits 8 to 11 of a status word stand for channels 0 to 3 being active.
bool isActiveBitChannel(int ch)
{
    return ch >= 0 && ch <= 3;
}

uint32_t activeBit(int ch)
{
    // Channel 0 gives 0x100 and channel 3 gives 0x800; callers check the range first.
    return 1u << (8 + ch);
}

// The word whose bits say which channels are active: the second one with independent windows.
uint32_t ChFpgaStatus::*activeWordOf(const ChFpgaStatus& s)
{
    // In a default record status1 is 0x3f00, which has all four channels active, while status2 is
    // 0x3f, which has none.
    return s.bIndependentWins ? &ChFpgaStatus::status2 : &ChFpgaStatus::status1;
}

int countActiveBits(uint32_t word)
{
    int n = 0;
    // Bits above 11 are left out: 0x3f00 has six bits set but counts as 4.
    for (int ch = 0; ch < 4; ++ch)
        n += (word & activeBit(ch)) != 0 ? 1 : 0;
    return n;
}

} // namespace

DevChInfo::DevChInfo(VideoSourceType src, const SigResData& res)
    : videoSource(src), width(res.width), height(res.height), resFlag(res.flag ? 1 : 0),
      frameRateX100(res.frameRateX100), reserved(-1), signalLock(res.width > 0)
{
    ch[0].width = res.width;
    ch[0].height = res.height;
    ch[0].resFlag = res.flag ? 1 : 0;
    ch[0].frameRateX100 = res.frameRateX100;
}

DevChSigStatus::DevChSigStatus(IDevHandle* owner)
    : m_info(VideoSourceType_0, SigResData{0, 0, false, 6000}), m_owner(owner)
{
    if (isFourChannelCard(owner)) {
        m_chCount = 4;
        m_b4Ch = true;
    }
}

DevChSigStatus::DevChSigStatus(const DevChSigStatus& other)
    : m_owner(other.m_owner), m_chCount(other.m_chCount), m_b4Ch(other.m_b4Ch)
{
    // The mutex cannot be copied, so the new object gets its own and only the source is locked.
    // The owner, count and card flag do not change after construction and need no lock.
    std::lock_guard<std::mutex> guard(other.m_lock);
    m_info = other.m_info;
}

void DevChSigStatus::onDevChSignalChanged(const DevChInfo* info)
{
    if (!info)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_info.videoSource = info->videoSource;
    m_info.width = info->width;
    m_info.height = info->height;
    m_info.resFlag = info->resFlag;
    m_info.frameRateX100 = info->frameRateX100;
    m_info.reserved = info->reserved;
    m_info.signalLock = info->signalLock;
    // The report replaces the whole record, including channel bits set earlier through
    // setChActive.
    m_info.fpgaStatus = info->fpgaStatus;
    // Records from the channel count upwards keep their old values, which is why the report is not
    // assigned as a whole.
    for (int ch = 0; ch < m_chCount && ch < kDevChInfoChannels; ++ch)
        m_info.ch[ch] = info->ch[ch];
}

int DevChSigStatus::getDevCaptureWidth()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_info.width;
}

int DevChSigStatus::getDevCaptureHeight()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_info.height;
}

void DevChSigStatus::getDevChStatus(int ch, XDMA_VideoInfo& out)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (inRange(ch))
        out = m_info.ch[ch];
}

int DevChSigStatus::getDevChVideoWidth(int ch)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return inRange(ch) ? m_info.ch[ch].width : 0;
}

int DevChSigStatus::getDevChVideoHeight(int ch)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return inRange(ch) ? m_info.ch[ch].height : 0;
}

int DevChSigStatus::getDevChVideoFrameRateX100(int ch)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return inRange(ch) ? m_info.ch[ch].frameRateX100 : 6000;
}

bool DevChSigStatus::getDevChVideoIs1001(int ch)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return inRange(ch) && m_info.ch[ch].signalLock != 0;
}

bool DevChSigStatus::isSignalLock(int ch)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The owner is asked again on each call with the lock held, so its isDeviceGroup must not call
    // a locking method of this object: the mutex is not recursive.
    if (isFourChannelCard(m_owner))
        return inRange(ch) && m_info.ch[ch].signalLock != 0;
    return m_info.signalLock;
}

ChFpgaStatus* DevChSigStatus::getChFpgaStatusXilinx()
{
    // One copy per thread serves all objects of this class, so a call for another device
    // overwrites it as well.
    thread_local ChFpgaStatus copy;
    copy = getChFpgaStatus();
    return &copy;
}

ChFpgaStatus DevChSigStatus::getChFpgaStatus() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_info.fpgaStatus;
}

void DevChSigStatus::setChFpgaStatus(const ChFpgaStatus& status)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_info.fpgaStatus = status;
}

bool DevChSigStatus::isChActive(int ch) const
{
    if (!isActiveBitChannel(ch))
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    const ChFpgaStatus& s = m_info.fpgaStatus;
    return (s.*activeWordOf(s) & activeBit(ch)) != 0;
}

void DevChSigStatus::setChActive(int ch, bool on)
{
    if (!isActiveBitChannel(ch))
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    ChFpgaStatus& s = m_info.fpgaStatus;
    uint32_t& word = s.*activeWordOf(s);
    // Switching channel 1 off in 0x3f00 clears 0x200 and leaves 0x3d00. Choosing the word and
    // changing it under one lock keeps a mode change from falling in between.
    word = on ? (word | activeBit(ch)) : (word & ~activeBit(ch));
}

int DevChSigStatus::getActiveChCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return activeChCount();
}

// Takes no lock itself; the caller must hold it, because isIndependent4WinMode calls this while
// already locked.
int DevChSigStatus::activeChCount() const
{
    if (!m_b4Ch || m_info.fpgaStatus.bIndependentWins == 0)
        return 1;
    // A status2 of 0x300 gives 2, and the default 0x3f gives 0.
    return countActiveBits(m_info.fpgaStatus.status2);
}

bool DevChSigStatus::isIndependent4WinMode()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A single active channel, such as status2 0x100, does not count as this mode even with
    // independent windows on.
    return m_b4Ch && m_info.fpgaStatus.bIndependentWins != 0 && activeChCount() > 1;
}
