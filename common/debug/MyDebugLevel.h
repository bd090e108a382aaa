// The debug levels of the levelled log and one level's setting.
#pragma once

#include <atomic>
#include <cstdint>

// The 32 levels that the debug manager knows. The enumerator names are the levels' display
// names and ini keys. Scoped, so that MyDebugLevel::Boost_CThread does not hide the thread class
// of the same name.
enum class MyDebugLevel : int32_t {
    AUTO_FUNCTION_NAME = 3,
    Boost_CThread = 4,
    API_FALSE_MSG = 5,
    LOAD_LIB_MSG = 6,
    LIBUSB_MSG = 7,
    FUJI_H5X_MSG = 8,
    RING_BUF_MSG = 9,
    CODEC_MSG = 10,
    PNP_MSG = 11,
    DIRECTSHOW_MSG = 12,
    DLL_MAIN_MSG = 13,
    FFMPEG_MSG = 16,
    FIRMWARE_MSG = 20,
    OPENGL_MSG = 25,
    QM70X_PARSE_MSG = 26,
    CHIPS_MSG = 28,
    RENDER_MSG = 30,
    CSR_MSG = 32,
    JSON_MSG = 33,
    I2C_MSG = 35,
    ALGORITHM_MSG = 36,
    SOCKET_MSG = 38,
    MEDIA_INFO_TOOLS = 39,
    EDID_PARSE_MSG = 42,
    HID_PARSE_MSG = 43,
    VCL_FMX_MSG = 45,
    CHECK_FUNCTION_TIME = 60,
    DEVICE_IO_MSG = 70,
    CMD_QUEUE_MSG = 75,
    SHOW_WINDOWS_MSG_BOX = 85,
    FPGA_MSG = 87,
    ATMEL_508A = 90,
};

// One level's entry in the debug manager's table. The enabled flag may change while other
// threads log, so it is atomic.
struct MyDebugSetting {
    static constexpr int kNameSize = 64;

    std::atomic<int32_t> enabled{0}; // 0 = off
    MyDebugLevel level{};
    char name[kNameSize] = {};       // zero-filled, at most 63 characters

    MyDebugSetting() = default;
    MyDebugSetting(MyDebugLevel level, const char* name);
    MyDebugSetting(const MyDebugSetting& other);
    MyDebugSetting& operator=(const MyDebugSetting& other);
};
