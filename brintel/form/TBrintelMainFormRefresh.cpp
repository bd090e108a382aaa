// The refresh timer, the device list and status texts, the serial-number line and the user's
// choices.
#include "brintel/form/TBrintelMainForm.h"

#include "brintel/bag/UvcDeviceBag.h"
#include "brintel/names/DeviceNameTools.h"
#include "brintel/values/MyObjectMap.h"
#include "brintel/worker/UvcRwThread.h"
#include "common/text/MyStringTools.h"
#include "common/timer/TimerToolsLinux.h"
#include "morvane/state/RemoteCmdData.h"

#include <algorithm>
#include <cstdio>

namespace {

// These codes are the keys into m_audioSrcObjectMap, and each packs two fields that
// audioSrcComboBoxChange takes apart again: the 0xF00 digit is the external source, the 0xF000
// digit the mixer setting. 0x4200 splits into 0x200 and 0x4000.
constexpr int kAudioHdmi = 0x1000;
constexpr int kAudioLineIn = 0x2200;
constexpr int kAudioMic = 0x2100;
constexpr int kAudioHdmiLineIn = 0x4200;
constexpr int kAudioHdmiMic = 0x4100;

constexpr const char* kNoSeriesNumber = "No Series Number";
// Two leading digits and eight digits of seconds make ten characters; the long form adds three
// more, which are shown as a suffix.
constexpr std::size_t kShortSerialLength = 10;
constexpr std::size_t kLongSerialLength = 13;

// The device list holds its entries as the items' objects.
TObject* asListObject(UvcPnpDevInfo* entry)
{
    // The entry is no TObject. The cast only lets the list carry the pointer, so nothing may call
    // a TObject member through it; entryOf turns it back before use.
    return reinterpret_cast<TObject*>(entry);
}

UvcPnpDevInfo* entryOf(TObject* object)
{
    return reinterpret_cast<UvcPnpDevInfo*>(object);
}

void* arg(int32_t value)
{
    return RemoteCmdData::intToArg(value);
}

template <class List, class Value>
bool contains(const List& list, Value value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// ---- The timer

void TBrintelMainForm::Timer1Timer(TObject*)
{
    if (m_closing || !m_uvcDeviceBag)
        return;
    // The merge in isPnpDeviceChange comes first; the first tick refreshes whatever it says, so
    // that a start without any device shows "No Device".
    const bool changed = m_uvcDeviceBag->isPnpDeviceChange(m_ctrlItemBag);
    // The flag is set before the refresh and the tick ends after it, so one tick does one kind of
    // refresh: the full one first, then the sources, then the signal alone.
    if (changed || !m_firstRefreshDone) {
        m_firstRefreshDone = true;
        updatePnpChange();
        return;
    }
    if (m_uvcDeviceBag->checkVideoSourceChanged(&m_ctrlItemBag)) {
        if (UvcPnpDevInfo* active = m_uvcDeviceBag->getActiveDevInfo()) {
            auto lock = active->m_ctrlItemBag.lock();
            m_ctrlItemBag.m_videoSrc = active->m_ctrlItemBag.m_videoSrc;
            m_ctrlItemBag.m_audioSrc = active->m_ctrlItemBag.m_audioSrc;
        }
        // The record passed here is the form's own copy, so the lists of choices stay as the last
        // full refresh left them and only the selected sources are new.
        updateVideoAudioComboBox(&m_ctrlItemBag);
        return;
    }
    if (m_uvcDeviceBag->checkVideoSignalChanged(&m_ctrlItemBag))
        UpdateSignalInfoFromActiveDevice(m_uvcDeviceBag->getActiveDeviceVideoSigInfo());
}

void TBrintelMainForm::updatePnpChange()
{
    std::map<std::string, UvcPnpDevInfo*> list;
    m_uvcDeviceBag->getDeviceListItem(list, m_activeDevInfo);

    // A worker on another device than the active one stops, whether or not the active one is
    // connected: commands go only to the device the user chose.
    if (m_uvcRwThread && m_uvcRwThread->getDevInfo() != m_activeDevInfo)
        stopWorker(false);
    if (m_activeDevInfo && m_activeDevInfo->getConnected() == 1) {
        stopWorker(false);
        startWorker(m_activeDevInfo);
        // The wait holds up the user-interface thread for at most kReadyWaitSleeps times
        // kReadyWaitSleepMs. The lock is dropped before each sleep, otherwise the worker could not
        // get at the record to finish its start. Running out of time is no error: the refresh goes
        // on with what the record holds.
        for (int i = 0; i < kReadyWaitSleeps && m_uvcRwThread; ++i) {
            {
                auto lock = m_activeDevInfo->m_ctrlItemBag.lock();
                if (m_activeDevInfo->m_ctrlItemBag.m_initReady != 0)
                    break;
            }
            m_timerTools->sleep_ms(kReadyWaitSleepMs);
        }
    }

    // This runs before the test for an active device, because it also has to empty the list and
    // show "No Device" when nothing is left.
    updateDeviceComboBox(list);
    if (!m_activeDevInfo) {
        showNoSignal();
        return;
    }
    CtrlItemBag record(m_activeDevInfo->m_ctrlItemBag);  // a whole copy, under the record's lock
    // This call comes first because it copies the record into m_ctrlItemBag.
    // updateVideoAudioComboBox asks canAudioMixer and isExtAudioSrcExist, which read that copy and
    // not the record they are called for.
    updateIniStatus(&record);
    updateDeviceFwInfo(&record);
    updateVideoAudioComboBox(&record);
    deviceListComboBox->Repaint();
}

void TBrintelMainForm::showNoSignal()
{
    signalLockLabel->SetText("No Signal");
    resolutionLabel->SetText("");
    fpsLabel->SetText("");
}

// ---- The device list

void TBrintelMainForm::updateDeviceComboBox(std::map<std::string, UvcPnpDevInfo*>& list)
{
    // While the handler is detached, clearing the list and setting the index cannot reach
    // deviceListComboBoxChange, which would select a device and could stop the worker.
    deviceListComboBox->OnChange = nullptr;
    deviceListComboBox->Clear();
    for (auto& entry : list) {
        CtrlItemBag record(entry.second->m_ctrlItemBag);
        deviceListComboBox->Items->AddObject(getMyDeviceName(&record), asListObject(entry.second));
    }
    // The active device is found by its pointer, so two entries with the same text cannot be mixed
    // up. Without an active device, or with one that is not listed, the index is -1 and no entry
    // is selected.
    const int active = m_activeDevInfo ? deviceListComboBox->Items->IndexOfObject(asListObject(m_activeDevInfo)) : -1;
    if (active >= 0) {
        deviceListComboBox->SetItemIndex(active);
        // A removed device reads "Device Removed" even when its name is known. "Init Device ..."
        // stands until a name has been read; updateDeviceFwInfo then replaces the plain name with
        // name and version.
        const CtrlItemBagFields record = m_activeDevInfo->m_ctrlItemBag.fields();
        if (record.m_devConnected != 1)
            devNameLabel->SetText("Device Removed");
        else if (record.m_deviceName.empty())
            devNameLabel->SetText("Init Device ...");
        else
            devNameLabel->SetText(record.m_deviceName);
    }
    if (deviceListComboBox->Count() == 0) {
        devNameLabel->SetText("No Device");
        showNoSignal();
    }
    deviceListComboBox->OnChange = TNotifyEvent(this, &TBrintelMainForm::deviceListComboBoxChange);
}

// For the id P and the name N this gives "P (N)" when connected and "P (N) *** Not connected ***"
// when not; without a name it gives "P" and "P(*** Not connected ***)".
std::string TBrintelMainForm::getMyDeviceName(CtrlItemBag* record)
{
    const std::string& id = record->m_devicePath;
    const std::string& name = record->m_deviceName;
    if (record->m_devConnected == 1)
        return name.empty() ? id : id + " (" + name + ")";
    return name.empty() ? id + "(*** Not connected ***)" : id + " (" + name + ") *** Not connected ***";
}

// ---- The active device's status

void TBrintelMainForm::updateIniStatus(CtrlItemBag* record)
{
    // The serial line belongs to the device shown: another device starts with an empty one.
    const bool otherDevice = record->m_devicePath != m_ctrlItemBag.m_devicePath;
    // The paths have to be compared before this assignment, which makes them equal.
    m_ctrlItemBag = *record;
    if (otherDevice)
        seriesNoLabel->SetText("");
    // Without their handlers the buttons can be set from the record; with them, showing the
    // current mode could post it to the worker as if the user had clicked.
    bulkRadioButton->OnClick = nullptr;
    isochronousRadioButton->OnClick = nullptr;
    if (m_ctrlItemBag.m_usbTransferMode == QT_USB_STREAM_MODE_BULK)
        bulkRadioButton->SetIsChecked(true);
    else
        isochronousRadioButton->SetIsChecked(true);
    bulkRadioButton->OnClick = TNotifyEvent(this, &TBrintelMainForm::bulkRadioButtonClick);
    isochronousRadioButton->OnClick = TNotifyEvent(this, &TBrintelMainForm::isochronousRadioButtonClick);
    // Reads the serial number from m_ctrlItemBag, so it has to follow the copy above.
    showSeriesNumberInfo();
}

void TBrintelMainForm::updateDeviceFwInfo(CtrlItemBag* record)
{
    // Without a name the label keeps the text that updateDeviceComboBox gave it.
    if (record->m_deviceName.empty())
        return;
    if (record->m_devConnected != 1) {
        devNameLabel->SetText("Device Removed");
        showNoSignal();
        return;
    }
    UnicodeString text = UnicodeString(record->m_deviceName);
    // The version is split at the hundreds and the rest is not padded: 123 reads "1_23" and 105
    // reads "1_5".
    text.cat_sprintf(", Ver:%d_%d", record->m_firmwareVersion / 100, record->m_firmwareVersion % 100);
    devNameLabel->SetText(text);
}

// Rebuilds both source lists with their handlers detached, selects the current entries and then
// shows the signal. The record may be m_ctrlItemBag itself, as it is when the timer finds a
// changed source.
void TBrintelMainForm::updateVideoAudioComboBox(CtrlItemBag* record)
{
    videoSrcComboBox->OnChange = nullptr;
    audioSrcComboBox->OnChange = nullptr;

    videoSrcComboBox->Clear();
    // A code without an object in the map is left out of the list.
    for (QtVideoSrcType code : record->m_videoSrcList) {
        if (MyObject* object = m_videoSrcObjectMap->getObject(code))
            videoSrcComboBox->Items->AddObject(object->m_name, object);
    }
    // The map hands out the same object for the same code, so the search by pointer finds the
    // entry added above. A source that is not in the list leaves the box without a selection.
    if (MyObject* current = m_videoSrcObjectMap->getObject(record->m_videoSrc)) {
        const int index = videoSrcComboBox->Items->IndexOfObject(current);
        if (index >= 0)
            videoSrcComboBox->SetItemIndex(index);
    }

    audioSrcComboBox->Clear();
    auto addAudio = [this](const char* text, int id) {
        audioSrcComboBox->Items->AddObject(text, m_audioSrcObjectMap->getObject(id));
    };
    const bool lineIn = isExtAudioSrcExist(QT_AUDIO_EXT_SRC_LINE_IN);
    const bool mic = isExtAudioSrcExist(QT_AUDIO_EXT_SRC_MICROPHONE);
    // HDMI sound is offered only with the HDMI video source. With both external inputs and the
    // mixer the list has five entries; for another source without external inputs it stays empty.
    if (record->m_videoSrc == QT_VIDEO_SRC_HDMI) {
        addAudio("HDMI", kAudioHdmi);
        if (lineIn)
            addAudio("Line-In", kAudioLineIn);
        if (mic)
            addAudio("Mic", kAudioMic);
        if (canAudioMixer()) {
            if (lineIn)
                addAudio("HDMI + Line-In", kAudioHdmiLineIn);
            if (mic)
                addAudio("HDMI + Mic", kAudioHdmiMic);
        }
    } else {
        if (lineIn)
            addAudio("Line-In", kAudioLineIn);
        if (mic)
            addAudio("Mic", kAudioMic);
    }
    // This reverses the split in audioSrcComboBoxChange: 0x200 and 0x4000 give 0x4200, "HDMI +
    // Line-In". Plain HDMI ignores the external source, because that field may still hold an
    // earlier choice and the sum would then match no entry.
    const int choice = record->m_audioMixerSrc == QT_AUDIO_MIXER_SRC_HDMI ? kAudioHdmi
                                                                         : record->m_audioExtSrc | record->m_audioMixerSrc;
    if (videoSrcComboBox->GetItemIndex() >= 0) {
        if (MyObject* object = m_audioSrcObjectMap->getObject(choice)) {
            const int index = audioSrcComboBox->Items->IndexOfObject(object);
            if (index >= 0)
                audioSrcComboBox->SetItemIndex(index);
        }
    }

    m_ctrlItemBag.m_audioExtSrc = record->m_audioExtSrc;
    m_ctrlItemBag.m_audioMixerSrc = record->m_audioMixerSrc;
    m_ctrlItemBag.m_audioLineInVolumeDbX100 = record->m_audioLineInVolumeDbX100;
    m_ctrlItemBag.m_audioMicrophoneVolumeDbX100 = record->m_audioMicrophoneVolumeDbX100;
    m_ctrlItemBag.m_videoSrc = record->m_videoSrc;
    videoSrcComboBox->OnChange = TNotifyEvent(this, &TBrintelMainForm::videoSrcComboBoxChange);
    audioSrcComboBox->OnChange = TNotifyEvent(this, &TBrintelMainForm::audioSrcComboBoxChange);

    // A local copy is passed because the callee writes the signal into m_ctrlItemBag, which may be
    // the record it came from.
    VideoSignalInfo signal = record->m_videoSignalInfo;
    UpdateSignalInfoFromActiveDevice(&signal);
}

void TBrintelMainForm::UpdateSignalInfoFromActiveDevice(VideoSignalInfo* info)
{
    // Null means there is nothing to show, and both the labels and the stored signal stay as they
    // are.
    if (!info)
        return;
    if (info->m_bSignalLock) {
        signalLockLabel->SetText(info->m_bHdcpOn ? "Signal Lock, HDCP : ON" : "Signal Lock, HDCP : OFF");
        resolutionLabel->SetText(IntToStr(info->m_width) + "x" + IntToStr(info->m_height));
        // The measured rate is not part of the signal info, so it is read from the active entry; 0
        // leaves it out of the text.
        const int32_t measured = m_activeDevInfo ? m_activeDevInfo->m_ctrlItemBag.fields().m_measuredFrameRateX100 : 0;
        fpsLabel->SetText(fpsLabelText(*info, measured));
    } else {
        showNoSignal();
    }
    // Stored with or without a lock, since checkVideoSignalChanged is handed this copy on the next
    // tick.
    m_ctrlItemBag.m_videoSignalInfo = *info;
}

UnicodeString TBrintelMainForm::fpsLabelText(const VideoSignalInfo& info, int32_t measuredX100)
{
    // Rates are in hundredths: 5994 with a measured 5990 reads "59.94fps, progressive (59.9)", and
    // without a measured rate the bracket is missing.
    UnicodeString fps = FloatToStr(info.m_fpsX100 / 100.0);
    fps += info.m_bInterlaced ? "fps, interlace" : "fps, progressive";
    if (measuredX100 > 0)
        fps += UnicodeString(" (") + FloatToStr(measuredX100 / 100.0) + ")";
    return fps;
}

bool TBrintelMainForm::canAudioMixer()
{
    return contains(m_ctrlItemBag.m_audioMixerSrcList, QT_AUDIO_MIXER_SRC_HDMI_EXT);
}

bool TBrintelMainForm::isExtAudioSrcExist(QtAudioExtSrc source)
{
    return contains(m_ctrlItemBag.m_audioExtSrcList, source);
}

// ---- The serial-number line

void TBrintelMainForm::showSeriesNumberInfo()
{
    // The line follows the device shown (the copy's), not the one last chosen in the list.
    if (DeviceNameTools::isCompnanyDeviceString(DralCompany_Pelrin, m_ctrlItemBag.m_devicePath))
        seriesNoLabel->SetText(seriesNoStringToTimeString(m_ctrlItemBag.m_seriesNumber));
}

// "Edid Series = <text> : <d1>, <d2>__yy/mm/dd:hh/nn/ss", then "_" and characters 11 to 13 for a
// text longer than ten: d1 and d2 are the first two characters as hexadecimal digits, the date
// the base time (2008-01-01 for ten characters, 2018-01-01 otherwise) plus the signed 32-bit
// count of seconds that characters 3 to 10 write in hexadecimal. "0000000001", texts too short to
// hold a count and the EDID tools' own "No Series Number" read "No Series Number".
std::string TBrintelMainForm::seriesNoStringToTimeString(std::string text)
{
    // The placeholder text has sixteen characters and "0000000001" has ten, so the length test
    // alone would let both through to be read as dates.
    if (text == "0000000001" || text.size() < kShortSerialLength || text == kNoSeriesNumber)
        return kNoSeriesNumber;
    const int a = MyStringTools::stringToInt("0x" + text.substr(0, 1));
    const int b = MyStringTools::stringToInt("0x" + text.substr(1, 1));
    const int seconds = MyStringTools::stringToInt("0x" + text.substr(2, 8));
    // "1A00015180" has the digits 1 and A and the count 0x15180, or 86400 seconds, one day: the
    // date is 2 January 2008. With "XYZ" appended it is 2 January 2018 and the line ends in
    // "_XYZ".
    const bool shortForm = text.size() == kShortSerialLength;
    const TDateTime date = IncSecond(EncodeDate(shortForm ? 2008 : 2018, 1, 1), seconds);
    const UnicodeString dateText = FormatDateTime("yy/mm/dd:hh/nn/ss", date);

    char head[96];
    // The masks hold each value to one hexadecimal digit, whatever the conversion returned.
    std::snprintf(head, sizeof head, " : %1.1X, %1.1X", static_cast<unsigned>(a & 0xF), static_cast<unsigned>(b & 0xF));
    std::string line = "Edid Series = " + text + head + "__" + dateText.toStdString();
    if (!shortForm)
        line += "_" + text.substr(kShortSerialLength, kLongSerialLength - kShortSerialLength);
    return line;
}

// ---- The user's choices

void TBrintelMainForm::deviceListComboBoxChange(TObject*)
{
    const int index = deviceListComboBox->GetItemIndex();
    if (index < 0 || index >= deviceListComboBox->Count() || !m_uvcDeviceBag)
        return;
    UvcPnpDevInfo* entry = entryOf(deviceListComboBox->Items->Objects(index));
    if (!entry)
        return;
    // Only the selection is recorded here; m_activeDevInfo does not change in this handler, and
    // the worker for the new device is started by updatePnpChange.
    m_currentDevPath = entry->getRootDevSingleInstanceIdStr();
    m_uvcDeviceBag->selectDevice(m_currentDevPath);
    // The old device's worker stops now: until the next tick opens the chosen device, no choice
    // may reach the old one.
    if (m_uvcRwThread && m_uvcRwThread->getDevInfo() != entry)
        stopWorker(false);
}

void TBrintelMainForm::videoSrcComboBoxChange(TObject*)
{
    const int index = videoSrcComboBox->GetItemIndex();
    if (index < 0 || index >= videoSrcComboBox->Count() || !m_uvcRwThread)
        return;
    auto* object = static_cast<MyObject*>(videoSrcComboBox->Items->Objects(index));
    if (!object)
        return;
    // The form's copy is left alone: once the device's record shows the new source, Timer1Timer
    // copies it and rebuilds the audio list to match.
    m_uvcRwThread->postCmdToQueue(REMOTE_CMD_VIDEO_INPUT, arg(object->m_id), arg(object->m_id));
}

void TBrintelMainForm::audioSrcComboBoxChange(TObject*)
{
    const int index = audioSrcComboBox->GetItemIndex();
    if (index < 0 || index >= audioSrcComboBox->Count() || !m_uvcRwThread)
        return;
    auto* object = static_cast<MyObject*>(audioSrcComboBox->Items->Objects(index));
    if (!object)
        return;
    const int id = object->m_id;
    // The HDMI code has no external digit, so the last external source is sent along unchanged.
    // After "Line-In" (0x200 and 0x2000), choosing "HDMI" sends 0x200 and 0x1000.
    const int input = id == kAudioHdmi ? m_ctrlItemBag.m_audioExtSrc : id & 0xF00;
    const int mix = id & 0xF000;
    m_uvcRwThread->postCmdToQueue(REMOTE_CMD_AUDIO_INPUT, arg(input), arg(mix));
    // The refresh compares only the sources, so it would never bring the choice into the copy:
    // keep it here, for the list and for the ini file.
    m_ctrlItemBag.m_audioExtSrc = static_cast<QtAudioExtSrc>(input);
    m_ctrlItemBag.m_audioMixerSrc = static_cast<QtAudioMixerSrc>(mix);
}

void TBrintelMainForm::bulkRadioButtonClick(TObject*)
{
    // With a worker the mode goes to the device and the copy waits for the next full refresh;
    // without one the choice is kept in the copy only.
    if (m_uvcRwThread)
        m_uvcRwThread->postCmdToQueue(REMOTE_CMD_USB_TRANSFER_MODE, arg(QT_USB_STREAM_MODE_BULK),
                                      arg(QT_USB_STREAM_MODE_BULK));
    else
        m_ctrlItemBag.m_usbTransferMode = QT_USB_STREAM_MODE_BULK;
}

void TBrintelMainForm::isochronousRadioButtonClick(TObject*)
{
    if (m_uvcRwThread)
        m_uvcRwThread->postCmdToQueue(REMOTE_CMD_USB_TRANSFER_MODE, arg(QT_USB_STREAM_MODE_ISOCHRONOUS),
                                      arg(QT_USB_STREAM_MODE_ISOCHRONOUS));
    else
        m_ctrlItemBag.m_usbTransferMode = QT_USB_STREAM_MODE_ISOCHRONOUS;
}
