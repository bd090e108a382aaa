/*
 * Runs one capture device on its own thread, from opening it to closing it. Other threads post
 * commands into a locked queue; the loop in OnRunning takes one per pass, applies it to the
 * entry's record and then to the device, and sleeps when there is none. At fixed pass counts it
 * also polls the signal and the firmware's frame counter into the record, which is shared with
 * readers under its own lock. The loop ends on a stop request, the entry's stop flag or a
 * disconnect. The entry has to outlive the worker.
 */
#include "brintel/worker/UvcRwThread.h"

#include "brintel/bag/UvcPnpDevInfo.h"
#include "brintel/command/HidApiToolsImpl.h"
#include "brintel/hidapi/HidApiEntryPoints.h"
#include "common/debug/MyDebug.h"
#include "common/timer/TimerToolsLinux.h"

#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>

#include <limits>
#include <vector>

namespace {

using QueueGuard = boost::lock_guard<boost::recursive_mutex>;

constexpr uint32_t kFrameCounterRange = 0x10000;  // the device's counter is 16 bits wide

// Initialization calls these functions without further checks, so if one is missing the session
// runs without a device.
bool hidApiBound()
{
    const HidApiEntryPoints& hid = g_hidapi;
    return hid.hid_enumerate && hid.hid_free_enumeration && hid.hid_open && hid.hid_close &&
           hid.hid_set_nonblocking;
}

}  // namespace

// With a null timer the worker creates and owns a Linux one; a timer passed in stays the caller's.
// m_timer is initialized from m_ownTimer, so the class has to declare m_ownTimer before it.
UvcRwThread::UvcRwThread(UvcPnpDevInfo* entry, ITimerToolsInterface* timer)
    : DebugIdThread(kDebugId),
      m_cmdQueue(new std::deque<boost::shared_ptr<RemoteCmdData>>()),
      m_queueMutex(new boost::recursive_mutex()),
      m_ownTimer(timer ? nullptr : new TimerToolsLinux()),
      m_timer(timer ? timer : m_ownTimer.get()),
      m_devInfo(entry)
{
    m_lastMeasureTick = m_timer->getTickCount();
}

UvcRwThread::~UvcRwThread()
{
    delete m_cmdQueue;
    delete m_queueMutex;
    delete m_hidApiTools;  // only when the thread never closed the device
    if (m_hidDevice && g_hidapi.hid_close)
        g_hidapi.hid_close(m_hidDevice);
}

// New commands go in at the front and peekCmd takes from the back, so they run in the order
// posted: after A and then B the queue is B, A, and A leaves first. Each carries this worker as
// its callback context.
bool UvcRwThread::postCmdToQueue(RemoteCtrlCmdID id, void* p1, void* p2)
{
    QueueGuard guard(*m_queueMutex);
    m_cmdQueue->push_front(boost::make_shared<RemoteCmdData>(nullptr, id, p1, p2, CmdCompleteCallBack, this));
    return true;
}

// Moves the oldest command out and leaves `out` untouched when the queue is empty. The lock covers
// only the removal, so posting is not held up while a command runs.
bool UvcRwThread::peekCmd(boost::shared_ptr<RemoteCmdData>& out)
{
    QueueGuard guard(*m_queueMutex);
    if (m_cmdQueue->empty())
        return false;
    out = std::move(m_cmdQueue->back());
    m_cmdQueue->pop_back();
    return true;
}

int UvcRwThread::getQueueSize()
{
    QueueGuard guard(*m_queueMutex);
    return static_cast<int>(m_cmdQueue->size());
}

void UvcRwThread::CmdCompleteCallBack(RemoteCmdData* cmd, void* context)
{
    if (context)
        static_cast<UvcRwThread*>(context)->myCmdCompleteCallBack(cmd);
}

// Runs on the worker's thread while other threads read the last id, hence the lock.
void UvcRwThread::myCmdCompleteCallBack(RemoteCmdData* cmd)
{
    if (!cmd)
        return;
    QueueGuard guard(*m_queueMutex);
    m_lastCompletedCmd = cmd->m_cmdId;
}

RemoteCtrlCmdID UvcRwThread::getLastCompletedCmd() const
{
    QueueGuard guard(*m_queueMutex);
    return m_lastCompletedCmd;
}

// Each case stores the new setting under the record's lock and releases it before the device call,
// so readers do not wait for a transfer. The callback reports that the command was carried out,
// not what the device answered.
void UvcRwThread::processQueueCmd(boost::shared_ptr<RemoteCmdData>& cmd)
{
    if (!cmd || !m_hidApiTools || !m_devInfo)
        return;
    CtrlItemBag& record = m_devInfo->m_ctrlItemBag;
    const int32_t p1 = cmd->firstArgInt();
    const int32_t p2 = cmd->secondArgInt();
    switch (cmd->m_cmdId) {
    case REMOTE_CMD_AUDIO_VOLUME: {
        const auto input = static_cast<QtAudioExtSrc>(p1);
        {
            auto lock = record.lock();
            record.m_audioExtSrc = input;
            // An input other than line in counts as the microphone.
            if (input == QT_AUDIO_EXT_SRC_LINE_IN)
                record.m_audioLineInVolumeDbX100 = p2;
            else
                record.m_audioMicrophoneVolumeDbX100 = p2;
        }
        m_hidApiTools->SetAudioVolume(input, p2);
        break;
    }
    case REMOTE_CMD_AUDIO_INPUT: {
        const auto input = static_cast<QtAudioExtSrc>(p1);
        const auto mix = static_cast<QtAudioMixerSrc>(p2);
        {
            auto lock = record.lock();
            record.m_audioExtSrc = input;
            record.m_audioMixerSrc = mix;
        }
        m_hidApiTools->SetAudioInput(input, mix);
        break;
    }
    case REMOTE_CMD_VIDEO_INPUT: {
        const auto source = static_cast<QtVideoSrcType>(p1);
        {
            auto lock = record.lock();
            record.m_videoSrc = source;
        }
        m_hidApiTools->SetVideoInput(source);
        break;
    }
    case REMOTE_CMD_USB_TRANSFER_MODE: {
        const auto mode = static_cast<QtUsbStreamMode>(p1);
        {
            auto lock = record.lock();
            record.m_usbTransferMode = mode;
        }
        m_hidApiTools->SetUsbTransferMode(mode);
        break;
    }
    default:
        return;  // dropped, without a callback
    }
    if (cmd->m_completeCallback)
        cmd->m_completeCallback(cmd.get(), cmd->m_callbackContext);
}

// Opens the device and fills the record. It may return early, without functions, without a listed
// device or when opening fails; m_initReady is then not set and the loop still runs, taking
// commands without effect.
void UvcRwThread::initDevice()
{
    if (!m_devInfo)
        return;
    {
        // A session starts without the signal and the measured rate of the one before: the
        // device may have left and come back with another input.
        auto lock = m_devInfo->m_ctrlItemBag.lock();
        m_devInfo->m_ctrlItemBag.m_videoSignalInfo = VideoSignalInfo();
        m_devInfo->m_ctrlItemBag.m_measuredFrameRateX100 = 0;
    }
    if (!hidApiBound())
        return;
    const int vid = m_devInfo->getVid();
    const int pid = m_devInfo->getPid();
    bool listed = false;
    // Zero for both ids lists all HID devices; the loop then looks for this entry's pair.
    hid_device_info* list = g_hidapi.hid_enumerate(0, 0);
    for (hid_device_info* info = list; info; info = info->next) {
        if (info->vendor_id == vid && info->product_id == pid) {
            listed = true;
            break;
        }
    }
    g_hidapi.hid_free_enumeration(list);
    if (!listed)
        return;

    // Without a serial number HIDAPI opens the first device with these ids.
    m_hidDevice = g_hidapi.hid_open(static_cast<unsigned short>(vid), static_cast<unsigned short>(pid), nullptr);
    if (!m_hidDevice) {
        MyDebug::myOutputDebugStringA(MyDebugLevel::API_FALSE_MSG, "unable to open device\n");
        return;
    }
    CtrlItemBag& record = m_devInfo->m_ctrlItemBag;
    m_hidApiTools = new HidApiToolsImpl(m_hidDevice, &record, m_devInfo, m_timer);
    // In this mode a read with no report waiting returns at once instead of blocking the thread.
    g_hidapi.hid_set_nonblocking(m_hidDevice, 1);

    HidApiToolsImpl& tools = *m_hidApiTools;
    std::string name;
    tools.getDeviceName(name);
    // Starts from the recorded mode, so the record keeps it if the read does not change the
    // variable.
    QtUsbStreamMode mode = QT_USB_STREAM_MODE_BULK;
    {
        auto lock = record.lock();
        mode = record.m_usbTransferMode;
    }
    tools.GetUsbTransferMode(mode);

    std::vector<QtBroadcastType> broadcasts;
    QtBroadcastType broadcast = QT_BROADCAST_NONE;
    bool broadcastOn = false;
    tools.getBroadcastCapability(broadcasts, broadcast, broadcastOn);
    std::vector<QtVideoSrcType> videos;
    QtVideoSrcType video = QT_VIDEO_SRC_HDMI;
    tools.getVideoSrcCapability(videos, video);
    std::vector<QtAudioSrcType> audios;
    QtAudioSrcType audio = QT_AUDIO_SRC_DEFAULT;
    // Takes the video source read just before, so the two calls have to stay in this order.
    tools.getAudioSrcCapability(video, audios, audio);
    std::vector<QtAudioExtSrc> inputs;
    QtAudioExtSrc input = QT_AUDIO_EXT_SRC_LINE_IN;
    tools.getAudioExtSrcCapability(inputs, input);
    std::vector<QtAudioMixerSrc> mixes;
    QtAudioMixerSrc mix = QT_AUDIO_MIXER_SRC_HDMI;
    tools.getAudioMixerCapability(mixes, mix);
    int version = 0;
    int counter = 0;
    const bool firmwareRead = tools.GetFirmwareVer(version, counter);
    int lineIn = 0;
    int microphone = 0;
    tools.GetAudioVolume(QT_AUDIO_EXT_SRC_LINE_IN, lineIn);
    tools.GetAudioVolume(QT_AUDIO_EXT_SRC_MICROPHONE, microphone);

    // The device reads are finished before the lock is taken. The values and m_initReady then
    // appear in one step, so a reader that sees 1 under the lock never sees half-filled fields.
    auto lock = record.lock();
    record.m_deviceName = name;
    record.m_usbTransferMode = mode;
    record.m_broadcastTypeList = std::move(broadcasts);
    record.m_broadcastType = broadcast;
    record.m_broadcastOn = broadcastOn;
    record.m_videoSrcList = std::move(videos);
    record.m_videoSrc = video;
    record.m_audioSrcList = std::move(audios);
    record.m_audioSrc = audio;
    record.m_audioExtSrcList = std::move(inputs);
    record.m_audioExtSrc = input;
    record.m_audioMixerSrcList = std::move(mixes);
    record.m_audioMixerSrc = mix;
    // After a failed read the record keeps its earlier version and counter.
    if (firmwareRead) {
        record.m_firmwareVersion = version;
        record.m_frameCounter = static_cast<uint32_t>(counter);
    }
    record.m_audioLineInVolumeDbX100 = lineIn;
    record.m_audioMicrophoneVolumeDbX100 = microphone;
    record.m_initReady = 1;
}

// Clears m_initReady first, so readers learn that the session is over before the device goes. The
// tools object uses the handle and is deleted before it is closed; both pointers are then nulled
// so the destructor does not release them again.
void UvcRwThread::closeDevice()
{
    if (m_devInfo) {
        auto lock = m_devInfo->m_ctrlItemBag.lock();
        m_devInfo->m_ctrlItemBag.m_initReady = 0;
    }
    delete m_hidApiTools;
    m_hidApiTools = nullptr;
    if (m_hidDevice && g_hidapi.hid_close)
        g_hidapi.hid_close(m_hidDevice);
    m_hidDevice = nullptr;
}

void UvcRwThread::OnInitInstance()
{
    DebugIdThread::OnInitInstance();
}

int UvcRwThread::OnExitInstance()
{
    return DebugIdThread::OnExitInstance();
}

void UvcRwThread::OnRunning()
{
    initDevice();
    unsigned pass = 0;
    while (!isTerminateRequested()) {
        boost::shared_ptr<RemoteCmdData> cmd;
        if (peekCmd(cmd))
            processQueueCmd(cmd);
        else
            m_timer->sleep_ms(kIdleSleepMs);
        // Passes with a command count too but do not sleep, so the pass number is no measure of
        // time; pollFirmware uses ticks for that.
        ++pass;
        // Tested after the command, so one already taken is finished before the loop ends. The
        // chain allows at most one poll per pass, and none without an open device.
        if (!m_devInfo || m_devInfo->getStopFlag() || m_devInfo->getConnected() == 0)
            m_terminate = true;
        else if (pass % kSignalPollPasses == 0 && m_hidDevice)
            pollSignal();
        else if (pass % kFirmwarePollPasses == 1 && m_hidDevice)
            pollFirmware();
    }
    closeDevice();
}

void UvcRwThread::pollSignal()
{
    // Filled without the lock, then copied into the record as a whole, and only if something
    // changed.
    VideoSignalInfo fresh;
    m_hidApiTools->GetVideoFormatPollingRead(fresh.m_width, fresh.m_height, fresh.m_fpsX100, fresh.m_bStatusBit1,
                                             fresh.m_bInterlaced, fresh.m_bSignalLock, fresh.m_bHdcpOn,
                                             fresh.m_bStatusBit4);
    CtrlItemBag& record = m_devInfo->m_ctrlItemBag;
    auto lock = record.lock();
    if (fresh != record.m_videoSignalInfo)
        record.m_videoSignalInfo = fresh;
}

void UvcRwThread::pollFirmware()
{
    // Taken before the transfer, so its duration falls into the next interval.
    const uint32_t now = m_timer->getTickCount();
    int version = 0;
    int counterRead = 0;
    if (!m_hidApiTools->GetFirmwareVer(version, counterRead))
        return;  // the record keeps its version and counter
    const uint32_t counter = static_cast<uint32_t>(counterRead);
    CtrlItemBag& record = m_devInfo->m_ctrlItemBag;
    auto lock = record.lock();
    record.m_firmwareVersion = version;
    record.m_frameCounter = counter;
    if (!m_haveFrameBaseline) {
        // The first reading holds the frames since the device started, not since the worker
        // did: it only sets the start of the first interval.
        m_haveFrameBaseline = true;
        m_lastFrameCounter = counter;
        m_lastMeasureTick = now;
        return;
    }
    int32_t rate = 0;
    uint32_t frames = 0;
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it is
    // 32 ms.
    if (!measureFrameRate(m_lastFrameCounter, counter, now - m_lastMeasureTick, rate, frames))
        return;  // no time has passed: the next measurement covers these frames too
    m_framesCounted = frames;
    m_lastFrameCounter = counter;
    m_lastMeasureTick = now;
    record.m_measuredFrameRateX100 = rate;
}

// Gives the rate in hundredths of a frame per second; with no elapsed time it returns false and
// leaves both outputs untouched.
bool UvcRwThread::measureFrameRate(uint32_t lastCounter, uint32_t counter, uint32_t elapsedMs, int32_t& rateX100,
                                   uint32_t& frames)
{
    if (elapsedMs == 0)
        return false;
    // A smaller counter means that it wrapped. One wrap can be recognized, so the interval has to
    // stay below 65536 frames.
    frames = counter >= lastCounter ? counter - lastCounter : kFrameCounterRange - lastCounter + counter;
    // 100000 is 1000 ms times 100: 300 frames in 5000 ms give 6000. The product can exceed 32
    // bits, so it is computed in 64 and the result is capped below.
    const int64_t rate = static_cast<int64_t>(frames) * 100000 / static_cast<int64_t>(elapsedMs);
    rateX100 = rate > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                          : static_cast<int32_t>(rate);
    return true;
}
