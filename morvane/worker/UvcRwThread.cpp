/*
 * Serves one device from a single thread. The constructor starts it, OnRunning fills the record
 * through initDevice and then repeats runPass, and OnExitInstance takes the record out of service
 * again. Other threads meet the worker at the command queue under its mutex, at the record under
 * the record's lock, and at a few atomics. Commands and polls share the thread, so a long command
 * delays the polls. Once m_acceptsCommands turns false, nothing here sets it back.
 */
#include "morvane/worker/UvcRwThread.h"

#include "common/debug/MyDebug.h"
#include "morvane/bag/MyUvcDevInfo.h"
#include "morvane/commands/DefaultTimerTools.h"
#include "morvane/commands/HidApiToolsImpl.h"
#include "morvane/commands/RemoteCmdRunner.h"
#include "tolvex/handle/IDevHandle.h"

#include <string>
#include <vector>

// Members are initialised in the header's order, where m_timerTools precedes the meter that takes
// it. A null record leaves the device null, and the first pass then ends the loop.
UvcRwThread::UvcRwThread(const char* name, MyUvcDevInfo* record, IApGlobalConfig* config)
    : Boost_CThread(name),
      m_timerTools(timerToolsOrSystem(config ? config->m_timerTools : nullptr)),
      m_config(config),
      m_record(record),
      m_device(record ? record->getDevHandle() : nullptr),
      m_frameMeter(m_timerTools),
      m_channel(record ? record->getHidTools() : nullptr, [this] { return isTerminateRequested(); })
{
    // Started last, because the new thread may use any member straight away.
    StartThread();
}

// Defined here because the header only forward-declares HidApiToolsImpl, and unique_ptr needs the
// complete type to delete it.
UvcRwThread::~UvcRwThread() = default;

// Turns true before the base class's exit step runs, so it tells that the record is released, not
// that the worker may be deleted yet.
bool UvcRwThread::hasEnded() const { return m_ended.load(); }

// ---- Queue ----

bool UvcRwThread::postCmdToQueue(RemoteCtrlCmdID id, void* first, void* second)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_queueMutex);
    if (!m_acceptsCommands)
        return false;
    // New commands go in at the front and peekCmd takes from the back, so A posted before B runs
    // before B. Each carries this worker's pointer for the static completion callback.
    m_queue.push_front(boost::shared_ptr<RemoteCmdData>(
        new RemoteCmdData(nullptr, id, first, second, &UvcRwThread::CmdCompleteCallBack, this)));
    return true;
}

bool UvcRwThread::peekCmd(boost::shared_ptr<RemoteCmdData>& out)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_queueMutex);
    if (m_queue.empty())
        return false;
    // Copied out and removed in one locked step; the caller's pointer then keeps the command alive
    // while it runs without the mutex.
    out = m_queue.back();
    m_queue.pop_back();
    return true;
}

size_t UvcRwThread::queuedCommandCount()
{
    boost::lock_guard<boost::recursive_mutex> lock(m_queueMutex);
    return m_queue.size();
}

void UvcRwThread::endLoop()
{
    {
        boost::lock_guard<boost::recursive_mutex> lock(m_queueMutex);
        m_acceptsCommands = false;
    }
    setThreadLoopTerminate(false);
}

bool UvcRwThread::endLoopWhenQueueEmpty()
{
    {
        // The test and the refusal share one lock. Were they apart, a command posted in between
        // would be accepted and then never run.
        boost::lock_guard<boost::recursive_mutex> lock(m_queueMutex);
        if (!m_queue.empty())
            return false;
        m_acceptsCommands = false;
    }
    setThreadLoopTerminate(false);
    return true;
}

void UvcRwThread::CmdCompleteCallBack(RemoteCmdData* command, void* worker)
{
    if (worker)
        static_cast<UvcRwThread*>(worker)->myCmdCompleteCallBack(command);
}

void UvcRwThread::myCmdCompleteCallBack(RemoteCmdData* command)
{
    if (command)
        m_lastCompletedCmd = command->m_cmdId;
}

void UvcRwThread::processQueueCmd(boost::shared_ptr<RemoteCmdData>& command)
{
    if (!command || !m_record)
        return;
    RemoteCmdRunner runner(*m_record, m_device, m_timerTools);
    runner.run(*command, m_commandSet.get(), recordChannel() ? &m_channel : nullptr);
}

// ---- Device ----

IHidTools* UvcRwThread::recordChannel() const { return m_record ? m_record->getHidTools() : nullptr; }

void UvcRwThread::initDevice()
{
    if (!m_record)
        return;
    if (recordChannel()) {
        m_commandSet = std::make_unique<HidApiToolsImpl>(&m_channel, m_record, m_device, m_config);
        HidApiToolsImpl& tools = *m_commandSet;
        QFirmwareType type = QFIRMWARE_TYPE_DEVICE;
        int version = 0;
        int counter = 0;
        if (m_device && m_device->isCompnanyDevice(DralCompany_Firm3))
            tools.GetFirmwareVer(type, version, counter);

        // Everything is read first, then stored in one go under the record's lock.
        std::string name, serial;
        tools.getDeviceName(name);
        tools.getSeriesNum(serial);
        QtUsbStreamMode mode = QT_USB_STREAM_MODE_NONE;
        const bool modeRead = tools.GetUsbTransferMode(mode);
        std::vector<QtBroadcastType> broadcastList;
        QtBroadcastType broadcastType = QT_BROADCAST_NONE;
        bool broadcastOn = false;
        std::vector<QtVideoSrcType> videoList;
        QtVideoSrcType video = QT_VIDEO_SRC_HDMI;
        std::vector<QtAudioSrcType> audioList;
        QtAudioSrcType audio = QT_AUDIO_SRC_DEFAULT;
        std::vector<QtAudioExtSrc> extList;
        QtAudioExtSrc ext = QT_AUDIO_EXT_SRC_LINE_IN;
        std::vector<QtAudioMixerSrc> mixList;
        QtAudioMixerSrc mix = QT_AUDIO_MIXER_SRC_HDMI;
        {
            // Held for the copy only, so that no reader waits while the device is asked. The
            // copies are stored back at the end, so what the capability call leaves alone stays as
            // it was.
            CtrlItemBagLock lock(*m_record);
            broadcastType = m_record->m_broadcastType;
            broadcastOn = m_record->m_broadcastOn;
        }
        tools.getBroadcastCapability(broadcastList, broadcastType, broadcastOn);
        // The video source must be read before the audio sources, because the call for those takes
        // it as input.
        tools.getVideoSrcCapability(videoList, video);
        tools.getAudioSrcCapability(video, audioList, audio);
        tools.getAudioExtSrcCapability(extList, ext);
        tools.getAudioMixerCapability(mixList, mix);
        const bool firmwareRead = tools.GetFirmwareVer(type, version, counter);
        int lineInVolume = 0;
        int micVolume = 0;
        tools.GetAudioVolume(QT_AUDIO_EXT_SRC_LINE_IN, lineInVolume);
        tools.GetAudioVolume(QT_AUDIO_EXT_SRC_MICROPHONE, micVolume);

        CtrlItemBagLock lock(*m_record);
        m_record->setDeviceName(name.c_str());
        m_record->setSeriesNumber(serial.c_str());
        if (modeRead)
            m_record->m_usbTransferMode = mode;
        m_record->m_broadcastTypeList = broadcastList;
        m_record->m_broadcastType = broadcastType;
        m_record->m_broadcastOn = broadcastOn;
        m_record->m_videoSrcList = videoList;
        m_record->m_videoSrc = video;
        m_record->m_audioSrcList = audioList;
        m_record->m_audioSrc = audio;
        m_record->m_audioExtSrcList = extList;
        m_record->m_audioExtSrc = ext;
        m_record->m_audioMixerSrcList = mixList;
        m_record->m_audioMixerSrc = mix;
        if (firmwareRead) {
            m_record->m_firmwareVersion = version;
            m_record->m_frameCounter = static_cast<uint32_t>(counter);
        }
        m_record->m_audioLineInVolumeDbX100 = lineInVolume;
        m_record->m_audioMicrophoneVolumeDbX100 = micVolume;
        // Set under the same lock as the values, so a reader holding the lock never finds the
        // record ready but half filled.
        m_record->m_initReady = 1;
        return;
    }
    // Without a channel nothing can be read, yet the record is still marked ready; runPass then
    // ends the loop.
    CtrlItemBagLock lock(*m_record);
    m_record->m_initReady = 1;
}

void UvcRwThread::closeDevice()
{
    if (m_record) {
        CtrlItemBagLock lock(*m_record);
        m_record->m_initReady = 0;
    }
    m_commandSet.reset();
}

void UvcRwThread::getFrameRate(int& fpsX100, unsigned int& elapsedMs, long long& frames) const
{
    fpsX100 = m_frameRateX100.load();
    elapsedMs = m_frameMeter.getElapsedMs();
    frames = m_frameMeter.getTotalFrames();
}

// ---- Loop ----

void UvcRwThread::OnRunning()
{
    initDevice();
    if (IDevObjectStatus* status = m_device ? m_device->getDevObjectStatus() : nullptr)
        status->setHwCtrlReady(true);
    for (uint32_t pass = 1; !isTerminateRequested(); ++pass)
        runPass(pass);
    // The base loop sees the stop request and ends; OnExitInstance closes the device.
}

void UvcRwThread::runPass(uint32_t pass)
{
    boost::shared_ptr<RemoteCmdData> command;
    // An idle pass sleeps 20 ms, so an idle worker polls the signal about every 400 ms (20 passes)
    // and the firmware about every 4 s (200 passes), plus the device's own time. While commands
    // wait there is no sleep.
    if (peekCmd(command))
        processQueueCmd(command);
    else
        m_timerTools->sleep_ms(kIdleSleepMs);

    if (!m_device) {
        endLoop();
        return;
    }
    // Tested before the bus, so while closing the queue is emptied one command per pass even if
    // the device has gone, and polling stops.
    if (m_device->isApQueryCloseReceived()) {
        endLoopWhenQueueEmpty();
        return;
    }
    if (!m_device->isBusDevExist() || !recordChannel()) {
        endLoop();
        return;
    }
    if (!m_commandSet)
        return;
    // The two polls never meet: firmware passes are 31, 231, 431 and so on, each leaving 11 when
    // divided by 20.
    if (pass % kSignalPollPasses == 0)
        pollSignal();
    else if (pass % kFirmwarePollPasses == kFirmwarePollPhase)
        pollFirmware(pass);
}

void UvcRwThread::pollSignal()
{
    VideoSignalInfo signal;  // no signal, the fifth flag set
    if (!m_commandSet->GetVideoFormatPollingRead(signal.m_width, signal.m_height, signal.m_fpsX100,
                                                 signal.m_bStatusBit1, signal.m_bInterlaced,
                                                 signal.m_bSignalLock, signal.m_bHdcpOn,
                                                 signal.m_bStatusBit4))
        return;  // a failed read keeps the last signal
    // Only this thread writes the record: reading it here needs no lock.
    if (signal == m_record->m_videoSignalInfo)
        return;
    CtrlItemBagLock lock(*m_record);
    m_record->m_videoSignalInfo = signal;
}

void UvcRwThread::pollFirmware(uint32_t pass)
{
    QFirmwareType type = QFIRMWARE_TYPE_DEVICE;
    int version = 0;
    int counter = 0;
    if (!m_commandSet->GetFirmwareVer(type, version, counter))
        return;  // a failed read keeps the record's version and counter, and measures nothing
    {
        CtrlItemBagLock lock(*m_record);
        m_record->m_firmwareVersion = version;
        m_record->m_frameCounter = static_cast<uint32_t>(counter);
    }
    // Pass 31 only starts the meter and pass 231 gives the first rate. If the read on pass 31
    // fails, pass 231 starts it instead and the first rate comes on pass 431.
    if (pass > kFrameRateFirstPass && m_meterStarted) {
        m_frameRateX100 = m_frameMeter.getFrameRateX100(counter);
    } else {
        m_frameMeter.startGetFrameRateX100(counter);
        m_meterStarted = true;
    }
}

int UvcRwThread::OnExitInstance()
{
    {
        // The owner's stop request does not go through endLoop, so commands must be refused here
        // as well.
        boost::lock_guard<boost::recursive_mutex> lock(m_queueMutex);
        m_acceptsCommands = false;
    }
    closeDevice();
    if (IDevObjectStatus* status = m_device ? m_device->getDevObjectStatus() : nullptr) {
        status->setHwCtrlReady(false);
        status->setHwCtrlClose();
    }
    m_ended = true;
    return Boost_CThread::OnExitInstance();
}
