// The form resource, start-up, shutdown and the small event handlers. The refresh and the user
// actions are in TBrintelMainFormRefresh.cpp.
#include "brintel/form/TBrintelMainForm.h"

#include "brintel/bag/UvcDeviceBag.h"
#include "brintel/hidapi/Hidapi_LoadLib.h"
#include "brintel/values/MyObjectMap.h"
#include "brintel/worker/UvcRwThread.h"
#include "common/debug/MyDebug.h"
#include "common/ini/FileStorage.h"
#include "common/ini/IStorageDb.h"
#include "common/os/OsToolsLinux.h"
#include "common/text/MyStringTools.h"
#include "common/timer/TimerToolsLinux.h"
#include "morvane/loader/LibUsb_LoadLib.h"

#include <initializer_list>
#include <utility>

TBrintelMainForm* BrintelMainForm = nullptr;

namespace {

constexpr char kPathDelimiter = '/';

// One choice of a source or broadcast list: the text the user sees and the value stored with it.
struct ValueRow {
    int id;
    const char* name;
};

constexpr ValueRow kVideoSources[] = {
    {QT_VIDEO_SRC_HDMI, "HDMI"}, {QT_VIDEO_SRC_DVI_D, "DVI_D"}, {QT_VIDEO_SRC_YUV, "YUV"},
    {QT_VIDEO_SRC_DVI_A, "DVI_A"}, {QT_VIDEO_SRC_AV, "AV"},     {QT_VIDEO_SRC_SVHS, "SVHS"},
    {QT_VIDEO_SRC_SDI, "SDI"},   {QT_VIDEO_SRC_FILE, "FILE"},
};
// Mix bits (0x1000 HDMI only, 0x2000 external input only, 0x4000 both) or-ed with the input.
constexpr ValueRow kAudioSources[] = {
    {0x1000, "HDMI"}, {0x2200, "Line In"}, {0x2100, "Microphone"}, {0x4200, "HDMI+Line In"}, {0x4100, "HDMI+Microphone"},
};
constexpr ValueRow kBroadcasts[] = {
    {QT_BROADCAST_RTSP, "RTSP"}, {QT_BROADCAST_TS_UDP, "TS_UDP"}, {QT_BROADCAST_RTMP, "RTMP"},
};

template <std::size_t N>
void fill(MyObjectMap& map, const ValueRow (&rows)[N])
{
    // Rows go in by table order, text first. The fourth audio row, for example, adds "HDMI+Line
    // In" with 0x4200, which is 0x4000 for both inputs or-ed with 0x200 for line in.
    for (const ValueRow& row : rows)
        map.addObject(row.name, row.id);
}

// Makes a component with the form as its owner and `parent` as the control it sits in. The parent
// must exist first, which is why each group box is made before the controls inside it.
template <class C>
C* make(TBrintelMainForm* form, TFmxObject* parent, const char* name)
{
    C* component = new C(form);
    component->Name = name;
    component->SetParent(parent);
    return component;
}

}  // namespace

TBrintelMainForm::TBrintelMainForm(TComponent* owner) : TBrintelMainForm(owner, std::string()) {}

// The form's own CtrlItemBag starts with an empty path because it stands for the saved settings
// and not for a device. Components are made here, so their pointers are valid before FormCreate
// runs.
TBrintelMainForm::TBrintelMainForm(TComponent* owner, std::string programFolder)
    : TForm(owner), m_ctrlItemBag(std::string()), m_programFolder(std::move(programFolder))
{
    createComponents();
}

// After a normal close this does nothing. If FormCreate never ran, the pointers are still null, so
// the deletes have no effect and no ini data is saved.
TBrintelMainForm::~TBrintelMainForm()
{
    myCloseForm();
}

// Builds the whole form in code, with positions in the form's client area or, for controls in a
// group box, relative to that box. Handlers are only attached here; loading and starting wait for
// OnCreate.
void TBrintelMainForm::createComponents()
{
    Name = "BrintelMainForm";
    SetCaption("Vexmoor");
    SetClientWidth(599);
    SetClientHeight(226);
    SetPosition(TFormPosition::ScreenCenter);
    OnCreate = TNotifyEvent(this, &TBrintelMainForm::FormCreate);
    OnCloseQuery = TCloseQueryEvent(this, &TBrintelMainForm::FormCloseQuery);
    OnKeyDown = TKeyEvent(this, &TBrintelMainForm::FormKeyDown);

    deviceListComboBox = make<TComboBox>(this, this, "deviceListComboBox");
    deviceListComboBox->SetBounds(24, 24, 553, 22);
    deviceListComboBox->SetTabOrder(2);
    deviceListComboBox->OnChange = TNotifyEvent(this, &TBrintelMainForm::deviceListComboBoxChange);

    usbTransferModeGroupBox = make<TGroupBox>(this, this, "usbTransferModeGroupBox");
    usbTransferModeGroupBox->SetBounds(432, 56, 145, 121);
    usbTransferModeGroupBox->SetText("USB Transfer Mode");
    usbTransferModeGroupBox->SetTabOrder(1);

    // No click handlers yet: the first refresh that shows a device attaches them.
    bulkRadioButton = make<TRadioButton>(this, usbTransferModeGroupBox, "bulkRadioButton");
    bulkRadioButton->SetPosition(16, 32);
    bulkRadioButton->SetText("Bulk");
    bulkRadioButton->SetTabOrder(2);

    isochronousRadioButton = make<TRadioButton>(this, usbTransferModeGroupBox, "isochronousRadioButton");
    isochronousRadioButton->SetPosition(16, 72);
    isochronousRadioButton->SetText("Isochronous");
    isochronousRadioButton->SetTabOrder(1);

    // The run time's timer starts enabled; this one waits for the end of the start-up.
    Timer1 = new TTimer(this);
    Timer1->Name = "Timer1";
    Timer1->SetEnabled(false);
    Timer1->OnTimer = TNotifyEvent(this, &TBrintelMainForm::Timer1Timer);

    Label1 = make<TLabel>(this, this, "Label1");
    Label1->SetPosition(24, 8);
    Label1->SetText("Device List");
    Label1->SetTabOrder(4);

    videoGroupBox = make<TGroupBox>(this, this, "videoGroupBox");
    videoGroupBox->SetBounds(16, 56, 409, 121);
    videoGroupBox->SetText("Video/Audio Input Message");
    videoGroupBox->SetTabOrder(5);

    // In FMX these flags name the text properties taken from the style. Family, size and style
    // stay with it, while a property not listed, such as the font colour, follows the label's own
    // setting.
    constexpr TStyledSettings kOwnFont = TStyledSettingFamily | TStyledSettingSize | TStyledSettingStyle;
    devNameLabel = make<TLabel>(this, videoGroupBox, "devNameLabel");
    devNameLabel->SetBounds(176, 19, 233, 17);
    devNameLabel->SetText("Device Name");
    devNameLabel->SetTabOrder(4);
    devNameLabel->SetStyledSettings(kOwnFont);

    signalLockLabel = make<TLabel>(this, videoGroupBox, "signalLockLabel");
    signalLockLabel->SetBounds(176, 42, 225, 17);
    signalLockLabel->SetText("Signal Lock");
    signalLockLabel->SetTabOrder(5);
    signalLockLabel->SetStyledSettings(kOwnFont);

    resolutionLabel = make<TLabel>(this, videoGroupBox, "resolutionLabel");
    resolutionLabel->SetPosition(176, 65);
    resolutionLabel->SetText("Resolution :");
    resolutionLabel->SetTabOrder(2);

    fpsLabel = make<TLabel>(this, videoGroupBox, "fpsLabel");
    fpsLabel->SetBounds(176, 88, 225, 17);
    fpsLabel->SetText("Frame Rate");
    fpsLabel->SetTabOrder(1);

    videoSourceLabel = make<TLabel>(this, videoGroupBox, "videoSourceLabel");
    videoSourceLabel->SetPosition(16, 16);
    videoSourceLabel->SetText("Video Source");
    videoSourceLabel->SetTabOrder(3);
    videoSourceLabel->SetStyledSettings(kOwnFont);

    videoSrcComboBox = make<TComboBox>(this, videoGroupBox, "videoSrcComboBox");
    videoSrcComboBox->SetBounds(16, 35, 140, 22);
    videoSrcComboBox->SetTabOrder(6);
    videoSrcComboBox->SetStyleLookup("srcComboBoxStyle1");
    videoSrcComboBox->OnChange = TNotifyEvent(this, &TBrintelMainForm::videoSrcComboBoxChange);

    audioExtSrcLabel = make<TLabel>(this, videoGroupBox, "audioExtSrcLabel");
    audioExtSrcLabel->SetPosition(16, 64);
    audioExtSrcLabel->SetText("Audio Source");
    audioExtSrcLabel->SetTabOrder(7);
    audioExtSrcLabel->SetStyledSettings(kOwnFont);

    audioSrcComboBox = make<TComboBox>(this, videoGroupBox, "audioSrcComboBox");
    audioSrcComboBox->SetBounds(16, 81, 140, 24);
    audioSrcComboBox->SetTabOrder(8);
    audioSrcComboBox->OnChange = TNotifyEvent(this, &TBrintelMainForm::audioSrcComboBoxChange);

    okButton = make<TButton>(this, this, "okButton");
    okButton->SetPosition(272, 192);
    okButton->SetText("OK");
    okButton->SetTabOrder(6);
    okButton->OnClick = TNotifyEvent(this, &TBrintelMainForm::okButtonClick);

    advanceSettingButton = make<TButton>(this, this, "advanceSettingButton");
    advanceSettingButton->SetBounds(448, 192, 121, 22);
    advanceSettingButton->SetText("Advance Setting ...");
    advanceSettingButton->SetTabOrder(9);
    advanceSettingButton->OnClick = TNotifyEvent(this, &TBrintelMainForm::advanceSettingButtonClick);

    seriesNoLabel = make<TLabel>(this, this, "seriesNoLabel");
    seriesNoLabel->SetBounds(160, 8, 361, 17);
    // A placeholder only: myInitForm clears it before the saved settings are read.
    seriesNoLabel->SetText("seriesNoLabel");
    seriesNoLabel->SetTabOrder(11);

    // Must stay last, since the fit measures the texts and bounds of all the controls made above.
    fitFormFont();
}

// Collects the texts that must fit, including ones shown only later, such as signal states and a
// removed device. A new status text that may be wider than these belongs here too, or the font
// choice will not account for it.
std::vector<FormFontTools::TextBox> TBrintelMainForm::formTexts() const
{
    std::vector<FormFontTools::TextBox> boxes;
    // A control without a widget has no room to measure and is skipped. The same control may be
    // added several times, once for each text it can show.
    auto add = [&](const TControl* control, const UnicodeString& text) {
        if (const QWidget* widget = control->Widget())
            boxes.push_back(FormFontTools::boxFor(widget, text.toQString()));
    };
    for (const TTextControl* control :
         std::initializer_list<const TTextControl*>{Label1, videoSourceLabel, audioExtSrcLabel, devNameLabel,
                                                    signalLockLabel, resolutionLabel, fpsLabel, bulkRadioButton,
                                                    isochronousRadioButton, okButton, advanceSettingButton,
                                                    usbTransferModeGroupBox, videoGroupBox})
        add(control, control->GetText());
    // The longest serial line: a thirteen-character serial text.
    add(seriesNoLabel, seriesNoStringToTimeString("1A0000003CXYZ"));
    for (const char* text : {"No Device", "Device Removed", "Init Device ..."})
        add(devNameLabel, text);
    for (const char* text : {"No Signal", "Signal Lock, HDCP : OFF", "Signal Lock, HDCP : ON"})
        add(signalLockLabel, text);
    add(resolutionLabel, "1920x1080");
    VideoSignalInfo locked;
    locked.m_bSignalLock = 1;
    // Rates are held times 100, so 5994 is 59.94 frames per second. The same number is passed as
    // the measured rate, which being above 0 puts that part into the text as well.
    locked.m_fpsX100 = 5994;
    add(fpsLabel, fpsLabelText(locked, 5994));
    // The interlaced form of the text is measured too, since it may need a different width.
    locked.m_bInterlaced = 1;
    add(fpsLabel, fpsLabelText(locked, 5994));
    // The longest entry of the source lists, and a device list entry of a device that left.
    add(videoSrcComboBox, "HDMI + Line-In");
    add(audioSrcComboBox, "HDMI + Line-In");
    add(deviceListComboBox, "USB#VID_d7a1&PID_0401 (USB Capture HDMI) *** Not connected ***");
    return boxes;
}

void TBrintelMainForm::fitFormFont()
{
    QWidget* window = Widget();
    if (!window)
        return;
    // The search starts from the window's present font and is given kSmallestPixelSize as its
    // lower limit. The font is set only when the result differs, and Qt then passes it on to child
    // widgets that have no font of their own.
    const QFont fitting = FormFontTools::fittingFont(window->font(), formTexts(), FormFontTools::kSmallestPixelSize);
    if (fitting != window->font())
        window->setFont(fitting);
}

void TBrintelMainForm::FormCreate(TObject*)
{
    myInitForm();
}

// Starts everything the form owns, in order of dependence: value tables, saved settings, tools,
// libusb, HIDAPI, then the device bag, which needs the timer tools, libusb and the saved device
// path. myCloseForm takes it all down again.
void TBrintelMainForm::myInitForm()
{
    m_audioSrcObjectMap = new MyObjectMap();
    m_videoSrcObjectMap = new MyObjectMap();
    m_broadcastObjectMap = new MyObjectMap();
    // Cleared before getApInitData, because that call ends by showing the serial number
    // information and a later clear would wipe it.
    seriesNoLabel->SetText("");
    fill(*m_videoSrcObjectMap, kVideoSources);
    fill(*m_audioSrcObjectMap, kAudioSources);
    fill(*m_broadcastObjectMap, kBroadcasts);

    getApInitData();

    m_osTools = new OsToolsLinux();
    m_timerTools = new TimerToolsLinux();
    m_libUsbLoadLib = m_programFolder.empty() ? new LibUsb_LoadLib() : new LibUsb_LoadLib(m_programFolder);
    // The buttons' shared boolean property is their visibility: Ctrl+Shift+S shows the advanced
    // settings button again.
    okButton->SetVisible(false);
    // The entry points are tested because the library may not have loaded. The null argument
    // selects libusb's default context, the one the device walk uses, and the result is kept so
    // that shutdown calls libusb_exit only after a successful init.
    if (g_libusb.libusb_init && g_libusb.libusb_exit)
        m_libUsbInitialised = g_libusb.libusb_init(nullptr) == 0;
    m_hidapiLoadLib = m_programFolder.empty() ? new Hidapi_LoadLib() : new Hidapi_LoadLib(m_programFolder);
    // Its enumerator walks the USB devices at once, so libusb has to be loaded and initialised by
    // now.
    m_uvcDeviceBag = new UvcDeviceBag(m_timerTools, m_currentDevPath);
    // Sharing one group name makes the two buttons exclusive: checking one clears the other.
    bulkRadioButton->SetGroupName("3");
    isochronousRadioButton->SetGroupName("3");
    signalLockLabel->SetText("No Signal");
    advanceSettingButton->SetVisible(false);
    // The ticks use the bag, the tables and the settings, so the timer starts only when all of
    // them exist.
    Timer1->SetEnabled(true);
}

void TBrintelMainForm::getApInitData()
{
    std::string directory = m_programFolder.empty() ? OsToolsLinux::getMacOsXModulePath() : m_programFolder;
    // The empty test comes first because back() on an empty string is undefined. "/opt/app"
    // becomes "/opt/app/", a folder already ending in the delimiter is unchanged, and an empty one
    // becomes "/".
    if (directory.empty() || directory.back() != kPathDelimiter)
        directory += kPathDelimiter;
    m_iniFilePath = directory + kIniFileName;
    // The store takes its path as wide text; the file itself is named by the narrow form.
    const std::wstring widePath = MyStringTools::str2wstr(m_iniFilePath);
    m_storage = new FileStorage(1, MyStringTools::wstr2str(widePath), nullptr, false);

    IStorageFolder* folder = m_storage->getFolder(kUiFolder);
    m_currentDevPath = folder->queryString("currentDevPath", directory.c_str());
    // Each integer query passes the field's present value as the fallback, so a key absent from
    // the ini file leaves the default of CtrlItemBag in place.
    m_ctrlItemBag.m_audioExtSrc =
        static_cast<QtAudioExtSrc>(folder->queryInteger("m_audioExtSrc", m_ctrlItemBag.m_audioExtSrc));
    m_ctrlItemBag.m_audioMixerSrc =
        static_cast<QtAudioMixerSrc>(folder->queryInteger("m_audioMixerSrc", m_ctrlItemBag.m_audioMixerSrc));
    m_ctrlItemBag.m_audioLineInVolumeDbX100 =
        folder->queryInteger("m_audioLineInVolumeDbX100", m_ctrlItemBag.m_audioLineInVolumeDbX100);
    m_ctrlItemBag.m_audioMicrophoneVolumeDbX100 =
        folder->queryInteger("m_audioMicrophoneVolumeDbX100", m_ctrlItemBag.m_audioMicrophoneVolumeDbX100);
    m_ctrlItemBag.m_usbTransferMode =
        static_cast<QtUsbStreamMode>(folder->queryInteger("m_usbTransferMode", m_ctrlItemBag.m_usbTransferMode));

    showSeriesNumberInfo();
}

// Puts the form's copy of the settings into the store; the file itself is written when the store
// is deleted. The key names must match those in getApInitData, or a saved value is not found at
// the next start.
void TBrintelMainForm::saveApIniData()
{
    // There is no store when the form is destroyed without FormCreate having run.
    if (!m_storage)
        return;
    IStorageFolder* folder = m_storage->getFolder(kUiFolder);
    folder->setString("currentDevPath", m_currentDevPath.c_str());
    folder->setInteger("m_audioExtSrc", m_ctrlItemBag.m_audioExtSrc);
    folder->setInteger("m_audioMixerSrc", m_ctrlItemBag.m_audioMixerSrc);
    folder->setInteger("m_audioLineInVolumeDbX100", m_ctrlItemBag.m_audioLineInVolumeDbX100);
    folder->setInteger("m_audioMicrophoneVolumeDbX100", m_ctrlItemBag.m_audioMicrophoneVolumeDbX100);
    folder->setInteger("m_usbTransferMode", m_ctrlItemBag.m_usbTransferMode);
}

void TBrintelMainForm::FormKeyDown(TObject*, unsigned short& key, wchar_t&, TShiftState shift)
{
    // The test uses the virtual key code, not the typed character, so the letter case that Shift
    // produces does not matter.
    if (shift.Contains(ssCtrl) && shift.Contains(ssShift) && key == vkS)
        advanceSettingButton->SetVisible(true);
}

void TBrintelMainForm::okButtonClick(TObject*)
{
    // Closing goes through FormCloseQuery, so the shutdown runs on this path too.
    Close();
}

void TBrintelMainForm::advanceSettingButtonClick(TObject*) {}

// The shutdown is complete before the answer is given. The answer must stay true, since a form
// kept open after this would have no bag, store or libraries left.
void TBrintelMainForm::FormCloseQuery(TObject*, bool& canClose)
{
    myCloseForm();
    canClose = true;
}

// Releases everything in an order where each user goes before what it uses: worker, device bag,
// settings, libraries, tools, value tables. Moving a delete upwards can leave a running thread
// with freed tools or unloaded functions.
void TBrintelMainForm::myCloseForm()
{
    if (m_closing)
        return;
    // Set before any work, so a nested call, or the destructor after a normal close, returns at
    // once.
    m_closing = true;

    // The worker first: it uses its device entry, the HIDAPI functions and libusb.
    stopWorker(true);
    // Then the hot-plug thread, which uses the timer tools and libusb (through the enumerator),
    // with the device bag it reports to. The lists hold pointers into the bag and the value
    // tables: they go first, without raising anything.
    deviceListComboBox->OnChange = nullptr;
    videoSrcComboBox->OnChange = nullptr;
    audioSrcComboBox->OnChange = nullptr;
    deviceListComboBox->Clear();
    videoSrcComboBox->Clear();
    audioSrcComboBox->Clear();
    // Points to an entry of the bag, so it is cleared before the bag is deleted.
    m_activeDevInfo = nullptr;
    delete m_uvcDeviceBag;
    m_uvcDeviceBag = nullptr;

    // Comes before the store is deleted, as that delete is what writes the values to disk.
    saveApIniData();
    delete m_storage;  // writes "Brintel.ini"
    m_storage = nullptr;
    delete m_hidapiLoadLib;
    m_hidapiLoadLib = nullptr;
    // libusb_exit is a function of the loaded library, so it has to run before the loader is
    // deleted. By now the bag, whose hot-plug thread uses libusb, is gone.
    if (m_libUsbInitialised && g_libusb.libusb_exit)
        g_libusb.libusb_exit(nullptr);
    m_libUsbInitialised = false;
    delete m_libUsbLoadLib;
    m_libUsbLoadLib = nullptr;
    delete m_osTools;
    m_osTools = nullptr;
    // Kept until here because the hot-plug thread sleeps through these tools while it handles an
    // unknown arrival.
    delete m_timerTools;
    m_timerTools = nullptr;
    delete m_audioSrcObjectMap;
    delete m_videoSrcObjectMap;
    delete m_broadcastObjectMap;
    m_audioSrcObjectMap = m_videoSrcObjectMap = m_broadcastObjectMap = nullptr;
}

// Ends the current worker, and does nothing when there is none. In every case m_uvcRwThread is
// null on return, so the caller may start another.
void TBrintelMainForm::stopWorker(bool setStopFlag)
{
    if (!m_uvcRwThread)
        return;
    // The entry is fetched while the worker still exists, and its flag is set before the thread is
    // told to end, so that both stop requests are in place during the wait.
    UvcPnpDevInfo* entry = m_uvcRwThread->getDevInfo();
    if (setStopFlag && entry)
        entry->setStopFlag(true);
    // The result tells whether the thread has ended, and the delete below is reached only when it
    // has.
    if (!m_uvcRwThread->setThreadLoopTerminate(true)) {
        // Still running after the wait: freeing it would pull its state away under it.
        MyDebug::myOutputDebugStringA(MyDebugLevel::API_FALSE_MSG, "worker did not end; left running");
        m_uvcRwThread = nullptr;
        return;
    }
    delete m_uvcRwThread;
    m_uvcRwThread = nullptr;
}

// Needs a non-null entry and no current worker: the member is overwritten on success, so
// stopWorker has to run first or the old worker could no longer be stopped.
void TBrintelMainForm::startWorker(UvcPnpDevInfo* entry)
{
    // An earlier stopWorker may have left the flag set on this same entry. It is cleared before
    // the thread starts, so the new worker does not see an old stop request.
    entry->setStopFlag(false);
    auto* worker = new UvcRwThread(entry);
    // A thread that cannot be created throws. The worker object is then deleted and m_uvcRwThread
    // keeps its old value, so the form runs on without a new worker.
    try {
        worker->StartThread();
    } catch (const std::exception& e) {
        MyDebug::myOutputDebugStringA(MyDebugLevel::API_FALSE_MSG, "worker not started: %s", e.what());
        delete worker;
        return;
    }
    // Stored only after a successful start, so the member does not refer to a worker whose thread
    // failed to start.
    m_uvcRwThread = worker;
}
