// The program's only window: the device list, the video and audio source lists, the status labels,
// the serial-number and frame-statistics lines and the transfer-mode buttons. It learns everything
// about the devices by polling libMorvane on a 1000 ms timer; the hot-plug callbacks of libTolvex
// only note which device changed.
#pragma once

#include "morvane/state/CtrlItemBag.h"
#include "platform/qtwidgets/FormFontTools.h"
#include "tolvex/config/ApGlobalConfig.h"
#include "tolvex/factory/IPnpChangeCallback.h"
#include "vexmoor/window/MyObjectMap.h"

#include <QDialog>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class FennickMsgInterface;
class IDevHandle;
class IStorageDb;
class Morvane_LoadLib;
class MyParamPoolInterface;
class QTimer;
class SignalSlotManagerInterface;
class SignalSlot_LoadLib;
class TApGlobalConfigModule;
class Ui_uvcMainWindow;

// One device that a hot-plug callback reported: its handle and its presence at that callback.
struct UvcDeviceData {
    explicit UvcDeviceData(IDevHandle* handle, bool present) : m_handle(handle), m_bPresent(present) {}
    IDevHandle* m_handle;
    bool m_bPresent;
};

class uvcMainWindow : public QDialog, public IPnpChangeCallback {
    Q_OBJECT

public:
    // Starts the whole program: libTolvex, the form, libFennick, the hot-plug callback, the ini
    // options, libMorvane and the timer. When libTolvex or libMorvane cannot be loaded or lacks
    // a name, the start stops there: startError() names the library, and no function of it is
    // called. `libraryFolder` (with its trailing '/') replaces the executable's folder.
    explicit uvcMainWindow(const std::string& libraryFolder = std::string());
    // The program's shutdown.
    ~uvcMainWindow() override;

    const QString& startError() const { return m_startError; }

    // IPnpChangeCallback
    void notifyEnumDevicesComplete(IDevHandle** handles, int count) override;
    void notifyRemoveDevice_PnpCtrl(IDevHandle* handle) override;
    void notifyAddDevice_PnpCtrl(IDevHandle* handle) override;
    void onEnterSuspend_PnpCtrl() override;
    void onResumeSuspend_PnpCtrl() override;

private slots:
    void onTimer();
    void okButtonClick();
    void on_bulkRadioButton_clicked();
    void on_isochronousRadioButton_clicked();
    void on_videoSrcComboBox_currentIndexChanged(int index);
    void on_audioSrcComboBox_currentIndexChanged(int index);
    void on_deviceListComboBox_currentIndexChanged(int index);

private:
    // The texts the form must show whole, each with the room its widget gives it.
    std::vector<FormFontTools::TextBox> formTexts() const;
    // Gives the dialog a smaller pixel size of its font when the default font is too wide for them.
    void fitFormFont();
    void myInitForm(const std::string& libraryFolder);
    void myCloseForm();
    void fillValueTables();
    void getApInitData();
    void saveApIniData();

    // The refresh (see onTimer).
    void updatePnpChange();
    // The active device's buttons, serial line, name label, source lists and signal labels.
    void showActiveDevice();
    void updateDeviceComboBox(CtrlItemBag** list, int count);
    QString getMyDeviceName(CtrlItemBag* record);
    void setCurrentCtrlItemBag(CtrlItemBag* record);
    void updateVideoAudioComboBox();
    bool checkVideoSourceChanged(const CtrlItemBag& live);
    void checkVideoSignalChanged(const CtrlItemBag& live);
    bool canAudioMixer() const;
    bool isExtAudioSrcExist(QtAudioExtSrc source) const;

    // The labels.
    void UpdateSignalInfoFromActiveDevice(const VideoSignalInfo* info);
    void showSignalLabels(const VideoSignalInfo& info);
    void showNoDeviceSignal();
    void updateDeviceFwInfo();
    void updateIniStatus();
    void showTransferMode();
    void showSeriesNumberInfo();
    void updateFrameStatistics();

    IDevHandle* activeDevice() const { return m_ctrlItemBag.m_devHandle; }
    bool isActiveDevicePresent() const;
    // Takes the pending hot-plug change (null when none) and clears it.
    IDevHandle* takePnpChange();
    bool isUvcDevice(IDevHandle* handle) const;

    std::unique_ptr<Ui_uvcMainWindow> ui;
    QTimer* m_timer = nullptr;
    std::unique_ptr<TApGlobalConfigModule> m_configModule;
    IApGlobalConfig* m_config = nullptr;
    IStorageDb* m_storageDb = nullptr;
    std::unique_ptr<SignalSlot_LoadLib> m_signalSlotLoader;
    SignalSlotManagerInterface* m_signalSlotManager = nullptr;
    FennickMsgInterface* m_uiWorkChannel = nullptr;
    MyParamPoolInterface* m_uiParamPool = nullptr;
    std::unique_ptr<Morvane_LoadLib> m_morvaneLoader;
    std::unique_ptr<MyObjectMap> m_videoSrcObjectMap;
    std::unique_ptr<MyObjectMap> m_audioSrcObjectMap;
    std::unique_ptr<MyObjectMap> m_broadcastObjectMap;

    // The window's copy of the active device's record; its handle names the active device.
    CtrlItemBag m_ctrlItemBag;
    // Whether the active device's record was ready when the copy was last taken or looked at:
    // a record is copied only when its worker has read the device, and again once it has.
    bool m_bActiveRecordReady = false;

    // Shared with the hot-plug thread, under m_devMapMutex; no library is called while it is held.
    std::mutex m_devMapMutex;
    std::map<IDevHandle*, UvcDeviceData> m_devMap;
    IDevHandle* m_pnpChangedDev = nullptr;

    bool m_bDevicesInitReady = false;
    bool m_bClosing = false;
    bool m_bCallbackRegistered = false;
    bool m_bHidApiOpen = false;
    QString m_startError;
};
