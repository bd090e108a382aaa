// The main form of Brintel: the device list, the video and audio sources, the transfer mode and
// the status labels of the active device. The form owns everything the program runs: the device
// bag (with its enumerator and hot-plug thread), the worker of the active device, the libusb and
// HIDAPI loaders, the ini store "Brintel.ini" and the value tables.
//
// It learns everything by polling: once a second Timer1Timer asks the device bag what changed
// and refreshes the list, restarts the worker, or updates only the sources or the signal labels.
// Every user choice goes to the worker as a queued command. All of it runs on the user-interface
// thread.
#pragma once

#include "brintel/bag/UvcPnpDevInfo.h"
#include "brintel/state/CtrlItemBag.h"
#include "platform/fmx/Fmx.h"
#include "platform/qtwidgets/FormFontTools.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class FileStorage;
class Hidapi_LoadLib;
class LibUsb_LoadLib;
class MyObjectMap;
class OsToolsLinux;
class TimerToolsLinux;
class UvcDeviceBag;
class UvcRwThread;
struct VideoSignalInfo;

class TBrintelMainForm : public TForm {
public:
    static constexpr const char* kIniFileName = "Brintel.ini";
    static constexpr const char* kUiFolder = "UiOptins";
    static constexpr int kReadyWaitSleeps = 121;
    static constexpr int kReadyWaitSleepMs = 20;

    // The form with its components; nothing is loaded or started before OnCreate (FormCreate).
    explicit TBrintelMainForm(TComponent* owner);
    // The same, with the program's folder given (where "Brintel.ini", libusb and libhidApi.dylib
    // are looked for); "" means the executable's folder.
    TBrintelMainForm(TComponent* owner, std::string programFolder);
    // Runs the shutdown when the form was never closed.
    ~TBrintelMainForm() override;

    // ---- Components (the form resource)
    TComboBox* deviceListComboBox;
    TGroupBox* usbTransferModeGroupBox;
    TRadioButton* bulkRadioButton;
    TRadioButton* isochronousRadioButton;
    TTimer* Timer1;
    TLabel* Label1;
    TGroupBox* videoGroupBox;
    TLabel* devNameLabel;
    TLabel* signalLockLabel;
    TLabel* resolutionLabel;
    TLabel* fpsLabel;
    TLabel* videoSourceLabel;
    TComboBox* videoSrcComboBox;
    TLabel* audioExtSrcLabel;
    TComboBox* audioSrcComboBox;
    TButton* okButton;
    TButton* advanceSettingButton;
    TLabel* seriesNoLabel;

    // ---- Events
    void FormCreate(TObject* sender);
    void FormCloseQuery(TObject* sender, bool& canClose);
    void FormKeyDown(TObject* sender, unsigned short& key, wchar_t& keyChar, TShiftState shift);
    void okButtonClick(TObject* sender);
    void advanceSettingButtonClick(TObject* sender);
    void Timer1Timer(TObject* sender);
    void deviceListComboBoxChange(TObject* sender);
    void videoSrcComboBoxChange(TObject* sender);
    void audioSrcComboBoxChange(TObject* sender);
    void bulkRadioButtonClick(TObject* sender);
    void isochronousRadioButtonClick(TObject* sender);

    // ---- Start-up and shutdown
    void myInitForm();
    void getApInitData();
    void saveApIniData();
    // Once: stops the worker and the hot-plug thread, writes "Brintel.ini", frees the rest. A
    // second call does nothing.
    void myCloseForm();

    // ---- Refresh and status display
    void updatePnpChange();
    void updateDeviceComboBox(std::map<std::string, UvcPnpDevInfo*>& list);
    // The device list text of a record: its path id with its name and connection.
    std::string getMyDeviceName(CtrlItemBag* record);
    void updateIniStatus(CtrlItemBag* record);
    void updateDeviceFwInfo(CtrlItemBag* record);
    void updateVideoAudioComboBox(CtrlItemBag* record);
    void UpdateSignalInfoFromActiveDevice(VideoSignalInfo* info);
    bool canAudioMixer();
    bool isExtAudioSrcExist(QtAudioExtSrc source);
    void showSeriesNumberInfo();
    // The serial-number line of a serial text (see the .cpp for the layout).
    static std::string seriesNoStringToTimeString(std::string text);
    // fpsLabel's text for a locked signal, with the measured rate when there is one (above 0).
    static UnicodeString fpsLabelText(const VideoSignalInfo& info, int32_t measuredX100);

    // ---- State, for tests and the test hook
    const std::string& getCurrentDevPath() const { return m_currentDevPath; }
    const std::string& getIniFilePath() const { return m_iniFilePath; }
    const CtrlItemBag& getFormCopy() const { return m_ctrlItemBag; }
    UvcDeviceBag* getDeviceBag() const { return m_uvcDeviceBag; }
    UvcRwThread* getWorker() const { return m_uvcRwThread; }
    UvcPnpDevInfo* getActiveDevInfo() const { return m_activeDevInfo; }
    bool isClosing() const { return m_closing; }

private:
    void createComponents();
    // The fixed texts of the form, each with the room its control gives it.
    std::vector<FormFontTools::TextBox> formTexts() const;
    // Gives the form a smaller pixel size of its font when the default font is too wide for them.
    void fitFormFont();
    // Stops and deletes the worker (null afterwards); with `setStopFlag` its entry's stop flag is
    // set first.
    void stopWorker(bool setStopFlag);
    void startWorker(UvcPnpDevInfo* entry);
    void showNoSignal();

    UvcRwThread* m_uvcRwThread = nullptr;
    Hidapi_LoadLib* m_hidapiLoadLib = nullptr;
    LibUsb_LoadLib* m_libUsbLoadLib = nullptr;
    FileStorage* m_storage = nullptr;
    OsToolsLinux* m_osTools = nullptr;
    TimerToolsLinux* m_timerTools = nullptr;
    std::string m_iniFilePath;
    std::string m_currentDevPath;
    MyObjectMap* m_audioSrcObjectMap = nullptr;
    MyObjectMap* m_videoSrcObjectMap = nullptr;
    MyObjectMap* m_broadcastObjectMap = nullptr;
    UvcDeviceBag* m_uvcDeviceBag = nullptr;
    CtrlItemBag m_ctrlItemBag;
    UvcPnpDevInfo* m_activeDevInfo = nullptr;
    bool m_closing = false;

    std::string m_programFolder;     // "" for the executable's folder
    bool m_firstRefreshDone = false;  // the first tick refreshes fully
    bool m_libUsbInitialised = false;
};

// The program's main form, made by _FMXmain.
extern TBrintelMainForm* BrintelMainForm;
