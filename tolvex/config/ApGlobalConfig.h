// The one configuration record of a running program: a plain record, without virtual operations
// and without locks, through which every library reaches the shared services. It holds pointers
// only and owns none of the objects they point to.
#pragma once

#include <cstddef>
#include <cstdint>

class IStorageDb;
class MyParamPoolInterface;
class ITimerToolsInterface;
class IDeviceFactory;
class IDebugManager;
class DeviceVidPidDbInterface;
class SignalSlotManagerInterface;

struct ApGlobalConfig {
    static constexpr std::size_t kPathSize = 512;

    IStorageDb* m_storageDb = nullptr;
    int32_t m_reservedInt1[3] = {0, 0, 0};
    MyParamPoolInterface* m_uiParamPool = nullptr;
    void* m_reservedPtr1 = nullptr;
    ITimerToolsInterface* m_timerTools = nullptr;
    IDeviceFactory* m_deviceFactory = nullptr;
    int32_t m_reservedInt2[6] = {0, 0, 2, 0, 0, 0};
    IDebugManager* m_debugManager = nullptr;
    DeviceVidPidDbInterface* m_devVidPidDb = nullptr;
    int32_t m_uiStyleFlag = 1;
    int32_t m_uiStyle = 0;
    bool m_bEmbeddedVideoForm = false;
    char m_reservedPath1[kPathSize] = {};
    char m_modulePath[kPathSize] = {};    // the program's folder, ending in '/'
    char m_resourcePath[kPathSize] = {};  // the bundle's resources folder, ending in "/Resources/"
    char m_reservedPath2[kPathSize] = {};
    char m_iniFilePath[kPathSize] = {};   // the folder in front of the ini file name
    char m_activeMyDevicePathID[kPathSize] = {};  // path id of the last active device
    void* m_reservedPtr2[4] = {nullptr, nullptr, nullptr, nullptr};
    SignalSlotManagerInterface* m_signalSlotManager = nullptr;

    // Copying copies every field: the copy shares every object with its source and owns none.

    // Stores text into one of the 512-character fields: zero-terminated, zero-filled, cut to 511
    // characters; a null text clears the field. Returns false when the text was cut.
    template <std::size_t N>
    static bool setText(char (&field)[N], const char* text) { return copyText(field, N, text); }

    bool setModulePath(const char* text) { return setText(m_modulePath, text); }
    bool setResourcePath(const char* text) { return setText(m_resourcePath, text); }
    bool setIniFilePath(const char* text) { return setText(m_iniFilePath, text); }
    bool setActiveMyDevicePathID(const char* text) { return setText(m_activeMyDevicePathID, text); }

private:
    static bool copyText(char* field, std::size_t size, const char* text);
};

using IApGlobalConfig = ApGlobalConfig;  // the same record under the name the signatures use
