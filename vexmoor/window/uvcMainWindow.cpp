#include "vexmoor/window/uvcMainWindow.h"

#include "common/ini/IStorageDb.h"
#include "fennick/channels/FennickMsgInterface.h"
#include "fennick/manager/SignalSlotManagerInterface.h"
#include "platform/qtwidgets/FormFontTools.h"
#include "tolvex/devicedb/DeviceVidPidDbInterface.h"
#include "tolvex/factory/IDeviceFactory.h"
#include "tolvex/handle/IDevHandle.h"
#include "tolvex/names/DeviceNameTools.h"
#include "vexmoor/config/TApGlobalConfigModule.h"
#include "vexmoor/loader/Morvane_LoadLib.h"
#include "vexmoor/loader/SignalSlot_LoadLib.h"
#include "vexmoor/window/StatusTextTools.h"
#include "vexmoor/window/Ui_uvcMainWindow.h"

#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <vector>

namespace {

constexpr int kRefreshIntervalMs = 1000;
// Room for the records fetched in one refresh. The device list never shows more than this many
// entries.
constexpr int kDeviceListSize = 10;

// These spellings are the stored folder names. With another spelling the saved settings would no
// longer be found and the defaults would apply.
constexpr const char* kUiFolder = "UiOptins";
constexpr const char* kFirmwareFolder = "FirmwareOptins";

// Audio list entries: ids of m_audioSrcObjectMap (a mix or'ed with an external input).
constexpr int kAudioHdmi = 0x1000;
// The digit 0xF000 selects is the mix and the digit 0xF00 selects is the input, so 0x2200 is mix
// 0x2000 with input 0x200. The audio slot splits an id this way again.
constexpr int kAudioLineIn = 0x2200;
constexpr int kAudioMic = 0x2100;
constexpr int kAudioHdmiLineIn = 0x4200;
constexpr int kAudioHdmiMic = 0x4100;

// The audio list's own texts for those entries.
constexpr const char* kAudioHdmiText = "HDMI";
constexpr const char* kAudioLineInText = "Line-In";
constexpr const char* kAudioMicText = "Mic";
constexpr const char* kAudioHdmiLineInText = "HDMI + Line-In";
constexpr const char* kAudioHdmiMicText = "HDMI + Mic";

// Gives null for an index without an item or an item without a pointer. The caller must cast back
// to the type that was stored, as nothing here checks it.
void* itemPointer(const QComboBox* box, int index)
{
    return box->itemData(index).value<void*>();
}

// The first item of a source list whose value-table entry has the id; -1 when none has.
int indexOfEntry(const QComboBox* box, int id)
{
    for (int i = 0; i < box->count(); ++i) {
        const auto* entry = static_cast<const MyObject*>(itemPointer(box, i));
        if (entry && entry->getId() == id)
            return i;
    }
    return -1;
}

}  // namespace

// The font is fitted right after setupUi because formTexts measures the labels' initial texts,
// which start-up then replaces. If the configuration did not start, the form exists but has no
// timer and no device access, and m_startError holds the reason.
uvcMainWindow::uvcMainWindow(const std::string& libraryFolder)
    : QDialog(nullptr), ui(std::make_unique<Ui_uvcMainWindow>())
{
    m_configModule = std::make_unique<TApGlobalConfigModule>(libraryFolder);
    ui->setupUi(this);
    fitFormFont();
    if (!m_configModule->isStarted()) {
        m_startError = QString::fromStdString(m_configModule->getStartError());
        return;
    }
    myInitForm(libraryFolder);
}

// Closing comes first because it still needs the widgets and the objects obtained from
// m_configModule, which therefore goes last. Resetting ui frees just the pointer holder; the
// QDialog base deletes the widgets afterwards.
uvcMainWindow::~uvcMainWindow()
{
    myCloseForm();
    ui.reset();
    m_configModule.reset();
}

std::vector<FormFontTools::TextBox> uvcMainWindow::formTexts() const
{
    using TextBox = FormFontTools::TextBox;
    // Each entry pairs a text with the room it has to fit. Labels that change at run time are
    // represented by long sample texts, so a text that can grow longer needs its sample changed
    // here.
    std::vector<TextBox> boxes;
    auto add = [&](const QWidget* widget, const QString& text) { boxes.push_back(FormFontTools::boxFor(widget, text)); };
    for (const QLabel* widget : {ui->label, ui->videoSourceLabel, ui->videoSourceLabel_2})
        add(widget, widget->text());
    // The longest serial line: a thirteen-character serial text.
    add(ui->seriesNoLabel, StatusTextTools::seriesNoStringToTimeString("1A0000003CXYZ"));
    // The statistics line of a day's run at 59.94 frames per second.
    add(ui->frameMsgLabel, StatusTextTools::frameStatisticsText(5994, 86400000u, 5178816));

    // The status column: the layout gives each label the column's width and a quarter of its height.
    const QWidget* column = ui->layoutWidget;
    // The labels get their real size only when the layout is activated, so the row height is
    // calculated instead: (101 - 3 * 6) / 4 gives 20. The layout must already hold its labels, or
    // this would divide by zero.
    const int rows = ui->verticalLayout->count();
    const int rowHeight = (column->height() - (rows - 1) * ui->verticalLayout->spacing()) / rows;
    // The sample rate is in hundredths, so 2997 stands for 29.97. Interlaced and progressive forms
    // are both measured, since either text may be the wider one.
    VideoSignalInfo locked;
    locked.m_bSignalLock = true;
    locked.m_fpsX100 = 2997;
    locked.m_bInterlaced = true;
    const VideoSignalInfo progressive = [&] {
        VideoSignalInfo info = locked;
        info.m_bInterlaced = false;
        return info;
    }();
    for (const QString& text :
         {ui->devNameLabel->text(), ui->signalLockLabel->text(), ui->resolutionLabel->text(), ui->fpsLabel->text(),
          QString("No Device"), QString("Device Removed"), QString("Init Device ..."),
          StatusTextTools::signalLockText(locked), StatusTextTools::fpsText(locked),
          StatusTextTools::fpsText(progressive)})
        boxes.push_back({text, column->width(), rowHeight});

    for (const QAbstractButton* button : {ui->bulkRadioButton, ui->isochronousRadioButton})
        add(button, button->text());
    for (const QGroupBox* box : {ui->videoGroupBox, ui->usbTransferModeGroupBox})
        add(box, box->title());
    // The source lists: the longest entry (of the audio list; the video names are shorter).
    for (const QComboBox* combo : {ui->videoSrcComboBox, ui->audioSrcComboBox})
        add(combo, kAudioHdmiLineInText);
    return boxes;
}

void uvcMainWindow::fitFormFont()
{
    // Setting the font on the dialog is enough, because Qt passes it on to child widgets that have
    // no font of their own.
    const QFont fitting = FormFontTools::fittingFont(font(), formTexts(), FormFontTools::kSmallestPixelSize);
    if (fitting != font())
        setFont(fitting);
}

void uvcMainWindow::myInitForm(const std::string& libraryFolder)
{
    m_config = m_configModule->getApGlobalConfig();
    m_storageDb = m_configModule->getStorageDb();
    ui->seriesNoLabel->clear();

    m_signalSlotLoader = std::make_unique<SignalSlot_LoadLib>(libraryFolder);
    // The function pointer is tested after the loader has been built. A missing manager or channel
    // is passed along as null, and that null is stored in the shared configuration as well.
    if (getSignalSlotManagerInterface) {
        m_signalSlotManager = getSignalSlotManagerInterface();
        m_config->m_signalSlotManager = m_signalSlotManager;
        m_uiWorkChannel = m_signalSlotManager ? m_signalSlotManager->getUiWorkThreadFennickInterface() : nullptr;
        m_uiParamPool = m_uiWorkChannel ? m_uiWorkChannel->getMyParamPoolInterface() : nullptr;
        m_config->m_uiParamPool = m_uiParamPool;
    }

    // Registration has to come before getApInitData: its answer arrives on this thread through
    // notifyEnumDevicesComplete and fills m_devMap, where the saved device is then looked up.
    if (m_config->m_deviceFactory)
        m_bCallbackRegistered = m_config->m_deviceFactory->registerCallback(this, true);

    // The source lists read these tables without a null test, so they must exist before the first
    // refresh.
    fillValueTables();
    getApInitData();

    m_morvaneLoader = std::make_unique<Morvane_LoadLib>(libraryFolder);
    // With an incomplete library the window stops here. m_bHidApiOpen stays false and no timer
    // runs, so no library function is called later, not even the closing one.
    if (!m_morvaneLoader->isComplete()) {
        m_startError = QString::fromStdString(m_morvaneLoader->describeProblem());
        return;
    }
    initHidApi_Interface(m_config);
    m_bHidApiOpen = true;

    ui->signalLockLabel->setText("No Signal");
    // The timer is created last, when everything a tick uses is ready. The window is its parent
    // and deletes it.
    m_timer = new QTimer(this);
    connect(m_timer, SIGNAL(timeout()), this, SLOT(onTimer()));
    m_timer->start(kRefreshIntervalMs);
}

void uvcMainWindow::myCloseForm()
{
    // Set before anything is torn down, so that slots triggered by the following steps return at
    // once.
    m_bClosing = true;
    // The pointers tested from here on can be null, because start-up may have ended early.
    if (m_timer)
        m_timer->stop();
    // Saving asks the active device for its path id, so it happens before the factory is told of
    // the closing.
    if (m_storageDb)
        saveApIniData();
    IDeviceFactory* factory = m_config ? m_config->m_deviceFactory : nullptr;
    // Callbacks are ended before the members they write to go away, and just when registration
    // succeeded.
    if (factory && m_bCallbackRegistered)
        factory->unregisterCallback(this);
    m_bCallbackRegistered = false;
    if (factory)
        factory->onApQueryCloseReceived();

    // The device list's items point into libMorvane's records, which die with it.
    if (ui && ui->deviceListComboBox) {
        disconnect(ui->deviceListComboBox, SIGNAL(currentIndexChanged(int)), this,
                   SLOT(on_deviceListComboBox_currentIndexChanged(int)));
        ui->deviceListComboBox->clear();
    }
    // The interface is closed while its library is still loaded. The loaders are then released in
    // the reverse order of their creation.
    if (m_bHidApiOpen)
        closeHidApi_Interface();
    m_bHidApiOpen = false;
    m_morvaneLoader.reset();
    m_signalSlotLoader.reset();
    // Items of the source lists point into these tables. Their slots test m_bClosing before
    // reading an item, and that test must stay first.
    m_videoSrcObjectMap.reset();
    m_audioSrcObjectMap.reset();
    m_broadcastObjectMap.reset();
}

// List items carry pointers to these entries, so a table must not be rebuilt while a list still
// shows its items. The audio names here differ from the texts on screen ("Line In" against
// "Line-In"), since the audio list takes just the entry with its id from the table.
void uvcMainWindow::fillValueTables()
{
    m_videoSrcObjectMap = std::make_unique<MyObjectMap>();
    m_videoSrcObjectMap->addObject("HDMI", QT_VIDEO_SRC_HDMI);
    m_videoSrcObjectMap->addObject("DVI_D", QT_VIDEO_SRC_DVI_D);
    m_videoSrcObjectMap->addObject("YUV", QT_VIDEO_SRC_YUV);
    m_videoSrcObjectMap->addObject("DVI_A", QT_VIDEO_SRC_DVI_A);
    m_videoSrcObjectMap->addObject("AV", QT_VIDEO_SRC_AV);
    m_videoSrcObjectMap->addObject("SVHS", QT_VIDEO_SRC_SVHS);
    m_videoSrcObjectMap->addObject("SDI", QT_VIDEO_SRC_SDI);
    m_videoSrcObjectMap->addObject("FILE", QT_VIDEO_SRC_FILE);

    m_audioSrcObjectMap = std::make_unique<MyObjectMap>();
    m_audioSrcObjectMap->addObject("HDMI", kAudioHdmi);
    m_audioSrcObjectMap->addObject("Line In", kAudioLineIn);
    m_audioSrcObjectMap->addObject("Microphone", kAudioMic);
    m_audioSrcObjectMap->addObject("HDMI+Line In", kAudioHdmiLineIn);
    m_audioSrcObjectMap->addObject("HDMI+Microphone", kAudioHdmiMic);

    m_broadcastObjectMap = std::make_unique<MyObjectMap>();
    m_broadcastObjectMap->addObject("RTSP", QT_BROADCAST_RTSP);
    m_broadcastObjectMap->addObject("TS_UDP", QT_BROADCAST_TS_UDP);
    m_broadcastObjectMap->addObject("RTMP", QT_BROADCAST_RTMP);
}

// ---- ini options ----------------------------------------------------------------------------

void uvcMainWindow::getApInitData()
{
    IStorageFolder* folder = m_storageDb->getFolder(kUiFolder);
    const std::string saved = folder->queryString("currentDevPath", "");

    std::vector<IDevHandle*> known;
    {
        // The handles are copied under the lock and questioned after it is released, so the
        // hot-plug thread does not wait for device calls.
        std::lock_guard<std::mutex> lock(m_devMapMutex);
        for (const auto& entry : m_devMap)
            known.push_back(entry.first);
    }
    IDevHandle* active = nullptr;
    for (IDevHandle* handle : known) {
        const char* pathId = handle->getRootDeviceSingleIdStr();
        if (pathId && saved == pathId) {
            active = handle;
            break;
        }
    }
    // The first known device steps in when the saved one is not found and none is active yet. An
    // already active device stays.
    if (!active && !activeDevice() && !known.empty())
        active = known.front();
    if (active)
        m_ctrlItemBag.m_devHandle = active;

    // Each query passes the present value as its default, so a key that was never saved leaves the
    // setting as it is.
    CtrlItemBag& copy = m_ctrlItemBag;
    copy.m_audioExtSrc = static_cast<QtAudioExtSrc>(folder->queryInteger("m_audioExtSrc", copy.m_audioExtSrc));
    copy.m_audioMixerSrc =
        static_cast<QtAudioMixerSrc>(folder->queryInteger("m_audioMixerSrc", copy.m_audioMixerSrc));
    copy.m_audioLineInVolumeDbX100 =
        folder->queryInteger("m_audioLineInVolumeDbX100", copy.m_audioLineInVolumeDbX100);
    copy.m_audioMicrophoneVolumeDbX100 =
        folder->queryInteger("m_audioMicrophoneVolumeDbX100", copy.m_audioMicrophoneVolumeDbX100);
    copy.m_usbTransferMode =
        static_cast<QtUsbStreamMode>(folder->queryInteger("m_usbTransferMode", copy.m_usbTransferMode));

    m_storageDb->getFolder(kFirmwareFolder);
}

// The keys must match those read by getApInitData. With no active device the stored path is left
// alone, so the device used earlier can be found again at the next start.
void uvcMainWindow::saveApIniData()
{
    IStorageFolder* folder = m_storageDb->getFolder(kUiFolder);
    if (IDevHandle* active = activeDevice()) {
        const char* pathId = active->getRootDeviceSingleIdStr();
        folder->setString("currentDevPath", pathId ? pathId : "");
    }
    const CtrlItemBag& copy = m_ctrlItemBag;
    folder->setInteger("m_audioExtSrc", copy.m_audioExtSrc);
    folder->setInteger("m_audioMixerSrc", copy.m_audioMixerSrc);
    folder->setInteger("m_audioLineInVolumeDbX100", copy.m_audioLineInVolumeDbX100);
    folder->setInteger("m_audioMicrophoneVolumeDbX100", copy.m_audioMicrophoneVolumeDbX100);
    folder->setInteger("m_usbTransferMode", copy.m_usbTransferMode);
}

// ---- hot-plug callbacks (the hot-plug thread; the registration answer on this thread) -------

bool uvcMainWindow::isUvcDevice(IDevHandle* handle) const
{
    // A null handle, or a missing configuration or database, counts as no match, which lets
    // callers pass handles on untested.
    DeviceVidPidDbInterface* db = m_config ? m_config->m_devVidPidDb : nullptr;
    return handle && db && db->isDeviceGroupVidPid(DralDevGroup_Uvc, handle->getVid(), handle->getPid());
}

// Devices are filtered before the lock is taken, as this calls into each handle. An entry already
// in the map is not overwritten by emplace, so the presence a hot-plug callback has stored there
// survives.
void uvcMainWindow::notifyEnumDevicesComplete(IDevHandle** handles, int count)
{
    std::vector<UvcDeviceData> found;
    for (int i = 0; handles && i < count; ++i) {
        if (isUvcDevice(handles[i]))
            found.emplace_back(handles[i], handles[i]->isBusDevExist());
    }
    std::lock_guard<std::mutex> lock(m_devMapMutex);
    for (const UvcDeviceData& data : found)
        m_devMap.emplace(data.m_handle, data);
}

// A removed device keeps its map entry and is just marked, so the same handle is recognised when
// it returns. Handles that were never entered are ignored and cause no refresh.
void uvcMainWindow::notifyRemoveDevice_PnpCtrl(IDevHandle* handle)
{
    if (!handle)
        return;
    const bool present = handle->isBusDevExist();
    std::lock_guard<std::mutex> lock(m_devMapMutex);
    auto entry = m_devMap.find(handle);
    if (entry == m_devMap.end())
        return;
    m_pnpChangedDev = handle;
    entry->second.m_bPresent = present;
}

// A known handle gets its presence updated and a new one is entered. Both cases leave a mark for
// the next tick, as widgets may not be touched from the hot-plug thread.
void uvcMainWindow::notifyAddDevice_PnpCtrl(IDevHandle* handle)
{
    if (!isUvcDevice(handle))
        return;
    const bool present = handle->isBusDevExist();
    std::lock_guard<std::mutex> lock(m_devMapMutex);
    auto entry = m_devMap.find(handle);
    if (entry != m_devMap.end())
        entry->second.m_bPresent = present;
    else
        m_devMap.emplace(handle, UvcDeviceData(handle, present));
    m_pnpChangedDev = handle;
}

void uvcMainWindow::onEnterSuspend_PnpCtrl() {}

void uvcMainWindow::onResumeSuspend_PnpCtrl() {}

// Reading and clearing under one lock keeps a change that arrives in between from being lost. One
// slot is enough for several changes, because the refresh rebuilds the whole list whichever device
// is named.
IDevHandle* uvcMainWindow::takePnpChange()
{
    std::lock_guard<std::mutex> lock(m_devMapMutex);
    IDevHandle* changed = m_pnpChangedDev;
    m_pnpChangedDev = nullptr;
    return changed;
}

// ---- the tick -------------------------------------------------------------------------------

void uvcMainWindow::onTimer()
{
    if (m_bClosing || !m_bHidApiOpen)
        return;

    // Both marks are taken before the refresh acts on them: a change reported or a readiness
    // reached while it runs shows on the next tick.
    const bool ready = hid_isDevicesInitReady();
    const bool pnpChanged = takePnpChange() != nullptr;

    // Both checks below work on this one copy, so they judge the same state even if the record
    // changes during the tick.
    CtrlItemBag live;
    bool haveLive = false;
    if (IDevHandle* active = activeDevice()) {
        if (CtrlItemBag* record = hid_getCtrlItemBag(active)) {
            live.copySharedFrom(*record);
            haveLive = true;
        }
    }
    // Forgetting readiness here lets the next ready state count as new. For example: not ready on
    // one tick, ready on the next, which starts a full refresh; setCurrentCtrlItemBag then sets
    // the flag and later ticks just compare.
    if (haveLive && !live.isInitReady())
        m_bActiveRecordReady = false;
    const bool activeBecameReady = haveLive && live.isInitReady() && !m_bActiveRecordReady;

    // Any of the three events can alter the list or the choice of device, so everything is
    // rebuilt. Otherwise the source is checked first, and the signal is compared on its own just
    // when the source is unchanged.
    if (ready != m_bDevicesInitReady || pnpChanged || activeBecameReady) {
        m_bDevicesInitReady = ready;
        updatePnpChange();
    } else if (haveLive && live.isInitReady()) {
        if (!checkVideoSourceChanged(live))
            checkVideoSignalChanged(live);
    }
    updateFrameStatistics();
}

void uvcMainWindow::updatePnpChange()
{
    CtrlItemBag* list[kDeviceListSize] = {};
    // The returned count is held to the array's size before it is used as a loop limit: -1 becomes
    // 0 and 12 becomes 10.
    const int count = std::clamp(getHidDeviceListItem(list, kDeviceListSize, true), 0, kDeviceListSize);
    updateDeviceComboBox(list, count);
    showActiveDevice();
}

void uvcMainWindow::showActiveDevice()
{
    // These read m_ctrlItemBag, so the active device must be set beforehand. The device label
    // written while the list was filled is replaced here by the name and version when they are
    // known.
    updateIniStatus();
    updateDeviceFwInfo();
    updateVideoAudioComboBox();
}

void uvcMainWindow::updateDeviceComboBox(CtrlItemBag** list, int count)
{
    QComboBox* box = ui->deviceListComboBox;
    // Clearing a list and adding its first item both emit currentIndexChanged. While connected,
    // that would make the first record active before the choice below is made.
    disconnect(box, SIGNAL(currentIndexChanged(int)), this, SLOT(on_deviceListComboBox_currentIndexChanged(int)));
    box->clear();

    // Presence is asked once per record and kept, so that the choice and the label shown for it
    // agree even if a device is unplugged meanwhile.
    struct Entry {
        CtrlItemBag* record;
        IDevHandle* handle;
        bool present;
    };
    std::vector<Entry> entries;
    for (int i = 0; i < count; ++i) {
        CtrlItemBag* record = list[i];
        box->addItem(getMyDeviceName(record), QVariant::fromValue(static_cast<void*>(record)));
        IDevHandle* handle = nullptr;
        if (record) {
            // The record is locked just long enough to read its handle; the bus is asked after the
            // release.
            CtrlItemBagLock lock(*record);
            handle = record->m_devHandle;
        }
        entries.push_back({record, handle, handle && handle->isBusDevExist()});
    }

    if (entries.empty()) {
        ui->devNameLabel->setText("No Device");
        showNoDeviceSignal();
    } else {
        // The active device wins if present, then the first present one, then the first entry.
        // With A unplugged but active and B present, index 1 is chosen; with both gone it is index
        // 0, shown as removed.
        std::size_t chosen = 0;
        auto isActivePresent = [this](const Entry& e) { return e.handle == activeDevice() && e.present; };
        auto isPresent = [](const Entry& e) { return e.present; };
        auto it = std::find_if(entries.begin(), entries.end(), isActivePresent);
        if (it == entries.end())
            it = std::find_if(entries.begin(), entries.end(), isPresent);
        if (it != entries.end())
            chosen = static_cast<std::size_t>(it - entries.begin());

        box->setCurrentIndex(static_cast<int>(chosen));
        setCurrentCtrlItemBag(entries[chosen].record);
        // An entry is present only if its handle is not null, so the handle can be used here
        // without another test.
        if (entries[chosen].present) {
            const char* pathId = entries[chosen].handle->getRootDeviceSingleIdStr();
            ui->devNameLabel->setText(QString::fromUtf8(pathId ? pathId : ""));
        } else {
            ui->devNameLabel->setText("Device Removed");
            showNoDeviceSignal();
        }
    }
    // Qt::UniqueConnection refuses a second identical connection, so repeated refreshes never make
    // the slot run twice for one choice.
    connect(box, SIGNAL(currentIndexChanged(int)), this, SLOT(on_deviceListComboBox_currentIndexChanged(int)),
            Qt::UniqueConnection);
}

QString uvcMainWindow::getMyDeviceName(CtrlItemBag* record)
{
    // A null record still gets a list item, which keeps list positions equal to array positions.
    // Selecting it does nothing.
    if (!record)
        return "Dev Not Ready";
    const CtrlItemBag copy = CtrlItemBag::snapshotOf(*record);
    IDevHandle* handle = copy.m_devHandle;
    if (!handle)
        return "Dev Not Ready";
    const char* pathId = handle->getRootDeviceSingleIdStr();
    const std::string name = StatusTextTools::fieldText(copy.m_deviceName);
    const bool present = handle->isBusDevExist();
    // Besides returning the entry text this writes the device label. The caller sets that label
    // again for the chosen device.
    if (present && name.empty())
        ui->devNameLabel->setText("Init Device ...");
    return StatusTextTools::deviceListEntry(pathId ? pathId : "", name, present);
}

// Makes the record's device the active one; null leaves the current device in place. The work is
// done on a snapshot, so readiness and contents belong to the same moment.
void uvcMainWindow::setCurrentCtrlItemBag(CtrlItemBag* record)
{
    if (!record)
        return;
    CtrlItemBag copy = CtrlItemBag::snapshotOf(*record);
    m_bActiveRecordReady = copy.isInitReady();
    if (m_bActiveRecordReady) {
        m_ctrlItemBag = copy;
    } else {
        // Not read yet: the device becomes the active one, but nothing of its record is taken;
        // the window's own settings stay until the record is ready.
        CtrlItemBag fresh(copy.m_devHandle);
        fresh.m_audioExtSrc = m_ctrlItemBag.m_audioExtSrc;
        fresh.m_audioMixerSrc = m_ctrlItemBag.m_audioMixerSrc;
        fresh.m_audioLineInVolumeDbX100 = m_ctrlItemBag.m_audioLineInVolumeDbX100;
        fresh.m_audioMicrophoneVolumeDbX100 = m_ctrlItemBag.m_audioMicrophoneVolumeDbX100;
        fresh.m_usbTransferMode = m_ctrlItemBag.m_usbTransferMode;
        m_ctrlItemBag = fresh;
    }
    // Source and signal are blanked even after a full copy, so the next tick finds a difference
    // and redraws. A record on HDMI, for example, differs from QT_VIDEO_SRC_NONE and gets its
    // lists rebuilt.
    m_ctrlItemBag.m_videoSignalInfo.clear();
    m_ctrlItemBag.m_videoSrc = QT_VIDEO_SRC_NONE;
    updateIniStatus();
}

// Asks the bus at the time of the call instead of using the presence stored in m_devMap, so two
// calls in one refresh can differ.
bool uvcMainWindow::isActiveDevicePresent() const
{
    IDevHandle* active = activeDevice();
    return active && active->isBusDevExist();
}

// Mixed entries are offered just when the device lists this mix; the external inputs are checked
// separately.
bool uvcMainWindow::canAudioMixer() const
{
    const auto& mixes = m_ctrlItemBag.m_audioMixerSrcList;
    return std::find(mixes.begin(), mixes.end(), QT_AUDIO_MIXER_SRC_HDMI_EXT) != mixes.end();
}

bool uvcMainWindow::isExtAudioSrcExist(QtAudioExtSrc source) const
{
    const auto& inputs = m_ctrlItemBag.m_audioExtSrcList;
    return std::find(inputs.begin(), inputs.end(), source) != inputs.end();
}

void uvcMainWindow::updateVideoAudioComboBox()
{
    QComboBox* video = ui->videoSrcComboBox;
    QComboBox* audio = ui->audioSrcComboBox;
    // The slots of these lists send commands to the device, so a refill with them connected would
    // switch its inputs without the user having chosen anything.
    disconnect(video, SIGNAL(currentIndexChanged(int)), this, SLOT(on_videoSrcComboBox_currentIndexChanged(int)));
    disconnect(audio, SIGNAL(currentIndexChanged(int)), this, SLOT(on_audioSrcComboBox_currentIndexChanged(int)));

    const bool present = isActiveDevicePresent();
    const CtrlItemBag& copy = m_ctrlItemBag;

    video->clear();
    if (present) {
        // Source codes without an entry in the table are left out of the list.
        for (QtVideoSrcType code : copy.m_videoSrcList) {
            if (MyObject* entry = m_videoSrcObjectMap->getObject(code))
                video->addItem(QString::fromStdString(entry->getName()), QVariant::fromValue(static_cast<void*>(entry)));
        }
    }
    // Only the device's own source is shown as chosen (none while the copy does not know it yet);
    // the audio list depends on it, so without it there is nothing to choose from.
    video->setCurrentIndex(indexOfEntry(video, copy.m_videoSrc));

    audio->clear();
    if (present && video->currentIndex() >= 0) {
        auto add = [&](const char* text, int id) {
            audio->addItem(text, QVariant::fromValue(static_cast<void*>(m_audioSrcObjectMap->getObject(id))));
        };
        const bool lineIn = isExtAudioSrcExist(QT_AUDIO_EXT_SRC_LINE_IN);
        const bool mic = isExtAudioSrcExist(QT_AUDIO_EXT_SRC_MICROPHONE);
        // With HDMI as the video source, its own audio heads the list. A device with line-in, no
        // microphone and mixing support gets "HDMI", "Line-In" and "HDMI + Line-In".
        if (copy.m_videoSrc == QT_VIDEO_SRC_HDMI) {
            add(kAudioHdmiText, kAudioHdmi);
            if (lineIn)
                add(kAudioLineInText, kAudioLineIn);
            if (mic)
                add(kAudioMicText, kAudioMic);
            if (canAudioMixer()) {
                if (lineIn)
                    add(kAudioHdmiLineInText, kAudioHdmiLineIn);
                if (mic)
                    add(kAudioHdmiMicText, kAudioHdmiMic);
            }
        } else {
            // Any other video source offers external inputs alone, so without line-in and
            // microphone the list stays empty.
            if (lineIn)
                add(kAudioLineInText, kAudioLineIn);
            if (mic)
                add(kAudioMicText, kAudioMic);
        }
    }
    // The device's audio input, or no choice shown when the list does not offer it.
    const int wanted = copy.m_audioMixerSrc == QT_AUDIO_MIXER_SRC_HDMI ? kAudioHdmi
                                                                       : (copy.m_audioExtSrc | copy.m_audioMixerSrc);
    // Input 0x200 with mix 0x4000 gives 0x4200, the id of "HDMI + Line-In". For pure HDMI the
    // stored input is ignored, as it would otherwise yield an id no entry has.
    audio->setCurrentIndex(indexOfEntry(audio, wanted));

    connect(video, SIGNAL(currentIndexChanged(int)), this, SLOT(on_videoSrcComboBox_currentIndexChanged(int)),
            Qt::UniqueConnection);
    connect(audio, SIGNAL(currentIndexChanged(int)), this, SLOT(on_audioSrcComboBox_currentIndexChanged(int)),
            Qt::UniqueConnection);

    // A device that is gone has no signal, whatever it showed last.
    if (present)
        UpdateSignalInfoFromActiveDevice(&m_ctrlItemBag.m_videoSignalInfo);
    else
        showNoDeviceSignal();
}

bool uvcMainWindow::checkVideoSourceChanged(const CtrlItemBag& live)
{
    // The copy is updated before the rebuild because the lists are drawn from it. If video and
    // audio changed together, the audio difference remains and is found on the next tick.
    if (live.m_videoSrc != m_ctrlItemBag.m_videoSrc) {
        m_ctrlItemBag.m_videoSrc = live.m_videoSrc;
        updateVideoAudioComboBox();
        return true;
    }
    if (live.m_audioSrc != m_ctrlItemBag.m_audioSrc) {
        m_ctrlItemBag.m_audioSrc = live.m_audioSrc;
        updateVideoAudioComboBox();
        return true;
    }
    return false;
}

void uvcMainWindow::checkVideoSignalChanged(const CtrlItemBag& live)
{
    if (live.m_videoSignalInfo == m_ctrlItemBag.m_videoSignalInfo)
        return;
    // Stored before drawing, so an unchanged signal does not rewrite the labels on every tick.
    m_ctrlItemBag.m_videoSignalInfo = live.m_videoSignalInfo;
    if (isActiveDevicePresent())
        UpdateSignalInfoFromActiveDevice(&m_ctrlItemBag.m_videoSignalInfo);
    else
        showNoDeviceSignal();
}

// ---- labels ---------------------------------------------------------------------------------

void uvcMainWindow::showSignalLabels(const VideoSignalInfo& info)
{
    ui->signalLockLabel->setText(StatusTextTools::signalLockText(info));
    ui->resolutionLabel->setText(StatusTextTools::resolutionText(info));
    ui->fpsLabel->setText(StatusTextTools::fpsText(info));
}

// Draws the labels from an empty signal without touching the stored one in m_ctrlItemBag.
void uvcMainWindow::showNoDeviceSignal()
{
    showSignalLabels(VideoSignalInfo{});
}

void uvcMainWindow::UpdateSignalInfoFromActiveDevice(const VideoSignalInfo* info)
{
    if (!info)
        return;
    // Callers pass the address of the window's own stored signal, which the last line writes, so
    // the value is copied first.
    const VideoSignalInfo shown = *info;
    showSignalLabels(shown);
    m_ctrlItemBag.m_videoSignalInfo = shown;
}

void uvcMainWindow::updateDeviceFwInfo()
{
    if (!activeDevice())
        return;
    // The order matters: a present device whose record is unread must not be shown with an empty
    // name and version.
    if (isActiveDevicePresent() && !m_bActiveRecordReady) {
        // Neither its name nor its version has been read yet.
        ui->devNameLabel->setText("Init Device ...");
    } else if (isActiveDevicePresent()) {
        ui->devNameLabel->setText(StatusTextTools::firmwareText(StatusTextTools::fieldText(m_ctrlItemBag.m_deviceName),
                                                                m_ctrlItemBag.m_firmwareVersion));
    } else {
        ui->devNameLabel->setText("Device Removed");
        showNoDeviceSignal();
    }
}

void uvcMainWindow::showTransferMode()
{
    // Checking a button from code does not emit clicked(), so showing the mode never sends a
    // command. Any mode other than bulk is shown as isochronous.
    if (m_ctrlItemBag.m_usbTransferMode == QT_USB_STREAM_MODE_BULK)
        ui->bulkRadioButton->setChecked(true);
    else
        ui->isochronousRadioButton->setChecked(true);
}

void uvcMainWindow::updateIniStatus()
{
    showTransferMode();
    showSeriesNumberInfo();
}

void uvcMainWindow::showSeriesNumberInfo()
{
    // Without an active device the label keeps its text. Otherwise the maker decides the source:
    // one takes the serial from the record, the other from the path id, and a null path id is
    // treated as empty text.
    IDevHandle* active = activeDevice();
    if (!active)
        return;
    const char* id = active->getRootDeviceSingleIdStr();
    const std::string pathId = id ? id : "";
    DeviceVidPidDbInterface* db = m_config->m_devVidPidDb;
    if (DeviceNameTools::isCompnanyDeviceString(db, DralCompany_Pelrin, pathId)) {
        ui->seriesNoLabel->setText(
            StatusTextTools::seriesNoStringToTimeString(StatusTextTools::fieldText(m_ctrlItemBag.m_seriesNumber)));
    } else if (DeviceNameTools::isCompnanyDeviceString(db, DralCompany_Norvik, pathId)) {
        ui->seriesNoLabel->setText(
            StatusTextTools::seriesNoStringToTimeString(StatusTextTools::norvikSerialOfPathId(pathId)));
    } else {
        // A device without a serial line: the line of the one before would name the wrong device.
        ui->seriesNoLabel->clear();
    }
}

void uvcMainWindow::updateFrameStatistics()
{
    int fpsX100 = 0;
    unsigned int elapsedMs = 0;
    long long frames = 0;
    IDevHandle* active = activeDevice();
    // A missing device, a failed reading and an empty text all hide the line, so old figures do
    // not stay on screen.
    const bool measured = active && hid_getFrameRateFromFw(active, &fpsX100, &elapsedMs, &frames);
    const QString text = measured ? StatusTextTools::frameStatisticsText(fpsX100, elapsedMs, frames) : QString();
    if (text.isEmpty()) {
        ui->frameMsgLabel->hide();
    } else {
        ui->frameMsgLabel->setText(text);
        ui->frameMsgLabel->show();
    }
}

// ---- user actions ---------------------------------------------------------------------------

void uvcMainWindow::okButtonClick()
{
    close();
}

void uvcMainWindow::on_deviceListComboBox_currentIndexChanged(int index)
{
    // An emptied list reports index -1, which names no record.
    if (m_bClosing || index < 0 || index >= ui->deviceListComboBox->count())
        return;
    CtrlItemBag* record = static_cast<CtrlItemBag*>(itemPointer(ui->deviceListComboBox, index));
    if (!record)
        return;
    // Everything that names the device follows it at once; its sources and signal show once the
    // next ticks have read them from its record.
    setCurrentCtrlItemBag(record);
    showActiveDevice();
}

void uvcMainWindow::on_videoSrcComboBox_currentIndexChanged(int index)
{
    if (m_bClosing || !m_bHidApiOpen || index < 0 || index >= ui->videoSrcComboBox->count())
        return;
    const auto* entry = static_cast<MyObject*>(itemPointer(ui->videoSrcComboBox, index));
    if (!entry)
        return;
    // The id from the table is the code sent to the device. The window's copy is not changed here;
    // the next ticks notice the new source in the live record and rebuild the lists.
    const int id = entry->getId();
    hid_postCmd(activeDevice(), REMOTE_CMD_VIDEO_INPUT, RemoteCmdData::intToArg(id), RemoteCmdData::intToArg(id));
}

void uvcMainWindow::on_audioSrcComboBox_currentIndexChanged(int index)
{
    if (m_bClosing || !m_bHidApiOpen || index < 0 || index >= ui->audioSrcComboBox->count())
        return;
    const auto* entry = static_cast<MyObject*>(itemPointer(ui->audioSrcComboBox, index));
    if (!entry)
        return;
    const int id = entry->getId();
    // "HDMI + Mic" is 0x4100 and splits into input 0x100 and mix 0x4000. Plain HDMI is 0x1000 and
    // names no input, so the present input is sent along unchanged.
    const int input = id == kAudioHdmi ? m_ctrlItemBag.m_audioExtSrc : (id & 0xF00);
    const int mix = id & 0xF000;
    // The copy follows just when the command was posted, so saveApIniData does not store a choice
    // that was never sent.
    if (hid_postCmd(activeDevice(), REMOTE_CMD_AUDIO_INPUT, RemoteCmdData::intToArg(input),
                    RemoteCmdData::intToArg(mix))) {
        m_ctrlItemBag.m_audioExtSrc = static_cast<QtAudioExtSrc>(input);
        m_ctrlItemBag.m_audioMixerSrc = static_cast<QtAudioMixerSrc>(mix);
    }
}

void uvcMainWindow::on_bulkRadioButton_clicked()
{
    if (m_bClosing || !m_bHidApiOpen)
        return;
    // The click has already checked the button. If posting fails, showTransferMode checks the
    // button of the stored mode again: with isochronous stored, a failed click on bulk jumps back.
    const int mode = QT_USB_STREAM_MODE_BULK;
    if (hid_postCmd(activeDevice(), REMOTE_CMD_USB_TRANSFER_MODE, RemoteCmdData::intToArg(mode),
                    RemoteCmdData::intToArg(mode)))
        m_ctrlItemBag.m_usbTransferMode = QT_USB_STREAM_MODE_BULK;
    else
        showTransferMode();
}

void uvcMainWindow::on_isochronousRadioButton_clicked()
{
    if (m_bClosing || !m_bHidApiOpen)
        return;
    // Mirrors the bulk slot: the stored mode changes only after a successful post.
    const int mode = QT_USB_STREAM_MODE_ISOCHRONOUS;
    if (hid_postCmd(activeDevice(), REMOTE_CMD_USB_TRANSFER_MODE, RemoteCmdData::intToArg(mode),
                    RemoteCmdData::intToArg(mode)))
        m_ctrlItemBag.m_usbTransferMode = QT_USB_STREAM_MODE_ISOCHRONOUS;
    else
        showTransferMode();
}
