/*
 * Keeps the table of debug levels with their flags, the stored code and the profile time, and
 * moves them to and from a settings folder. The constructor fills the table with every level off;
 * callers then switch levels directly or load them with readDebugLevel. Direct switching needs no
 * code, but flags pass between table and folder only when the stored code matches one of the two
 * unlock codes. The code itself and the profile time are exchanged regardless.
 */
#include "common/debug/DebugManager.h"

#include "common/ini/IStorageDb.h"

#include <cstring>

namespace {

struct LevelName {
    MyDebugLevel level;
    const char* name;
};

// The name is the enumerator's own spelling and also the key in the settings folder, so renaming
// an enumerator cuts it off from flags saved earlier.
#define MY_DEBUG_LEVEL_ENTRY(l) {MyDebugLevel::l, #l}
constexpr LevelName kLevels[] = {
    MY_DEBUG_LEVEL_ENTRY(AUTO_FUNCTION_NAME), MY_DEBUG_LEVEL_ENTRY(Boost_CThread),
    MY_DEBUG_LEVEL_ENTRY(API_FALSE_MSG),      MY_DEBUG_LEVEL_ENTRY(LOAD_LIB_MSG),
    MY_DEBUG_LEVEL_ENTRY(LIBUSB_MSG),         MY_DEBUG_LEVEL_ENTRY(FUJI_H5X_MSG),
    MY_DEBUG_LEVEL_ENTRY(RING_BUF_MSG),       MY_DEBUG_LEVEL_ENTRY(CODEC_MSG),
    MY_DEBUG_LEVEL_ENTRY(PNP_MSG),            MY_DEBUG_LEVEL_ENTRY(DIRECTSHOW_MSG),
    MY_DEBUG_LEVEL_ENTRY(DLL_MAIN_MSG),       MY_DEBUG_LEVEL_ENTRY(FFMPEG_MSG),
    MY_DEBUG_LEVEL_ENTRY(FIRMWARE_MSG),       MY_DEBUG_LEVEL_ENTRY(OPENGL_MSG),
    MY_DEBUG_LEVEL_ENTRY(QM70X_PARSE_MSG),    MY_DEBUG_LEVEL_ENTRY(CHIPS_MSG),
    MY_DEBUG_LEVEL_ENTRY(RENDER_MSG),         MY_DEBUG_LEVEL_ENTRY(CSR_MSG),
    MY_DEBUG_LEVEL_ENTRY(JSON_MSG),           MY_DEBUG_LEVEL_ENTRY(I2C_MSG),
    MY_DEBUG_LEVEL_ENTRY(ALGORITHM_MSG),      MY_DEBUG_LEVEL_ENTRY(SOCKET_MSG),
    MY_DEBUG_LEVEL_ENTRY(MEDIA_INFO_TOOLS),   MY_DEBUG_LEVEL_ENTRY(EDID_PARSE_MSG),
    MY_DEBUG_LEVEL_ENTRY(HID_PARSE_MSG),      MY_DEBUG_LEVEL_ENTRY(VCL_FMX_MSG),
    MY_DEBUG_LEVEL_ENTRY(CHECK_FUNCTION_TIME), MY_DEBUG_LEVEL_ENTRY(DEVICE_IO_MSG),
    MY_DEBUG_LEVEL_ENTRY(CMD_QUEUE_MSG),      MY_DEBUG_LEVEL_ENTRY(SHOW_WINDOWS_MSG_BOX),
    MY_DEBUG_LEVEL_ENTRY(FPGA_MSG),           MY_DEBUG_LEVEL_ENTRY(ATMEL_508A),
};
#undef MY_DEBUG_LEVEL_ENTRY

constexpr const char* kPasswordKey = "debugPassword";
constexpr const char* kProfileTimeKey = "m_funProfileTime";

} // namespace

MyDebugSetting::MyDebugSetting(MyDebugLevel lvl, const char* text) : level(lvl)
{
    if (text)
        std::strncpy(name, text, kNameSize - 1);
}

// Written by hand because std::atomic cannot be copied; the flag is loaded and stored as a plain
// value.
MyDebugSetting::MyDebugSetting(const MyDebugSetting& other)
    : enabled(other.enabled.load()), level(other.level)
{
    std::memcpy(name, other.name, sizeof name);
}

MyDebugSetting& MyDebugSetting::operator=(const MyDebugSetting& other)
{
    enabled = other.enabled.load();
    level = other.level;
    std::memcpy(name, other.name, sizeof name);
    return *this;
}

DebugManager::DebugManager()
{
    for (const LevelName& entry : kLevels)
        m_levels.emplace(entry.level, MyDebugSetting(entry.level, entry.name));
}

void DebugManager::enableDebug(MyDebugLevel level, bool on)
{
    if (MyDebugSetting* setting = getDebugSetting(level))
        setting->enabled = on ? 1 : 0;
}

MyDebugSetting* DebugManager::getDebugSetting(MyDebugLevel level)
{
    auto it = m_levels.find(level);
    return it == m_levels.end() ? nullptr : &it->second;
}

int DebugManager::getDebugLevelItemCount()
{
    return static_cast<int>(m_levels.size());
}

// The map iterates in key order, so a max of 3 gives the levels with values 3, 4 and 5.
int DebugManager::getDebugLevelItemList(MyDebugLevel* out, int max)
{
    if (!out || max <= 0)
        return 0;
    int written = 0;
    for (const auto& entry : m_levels) {
        if (written == max)
            break;
        out[written++] = entry.first;
    }
    return written;
}

void DebugManager::setFunProfileTime(int ms)
{
    m_funProfileTime = ms;
}

int DebugManager::getFunProfileTime()
{
    return m_funProfileTime;
}

void DebugManager::setDebugPassword(int code)
{
    m_password = code;
}

bool DebugManager::isDebugEnabled()
{
    return isUnlockCode(m_password);
}

void DebugManager::setDebugUnlockCodes(int code1, int code2)
{
    m_unlockCodes[0] = code1;
    m_unlockCodes[1] = code2;
}

std::pair<int, int> DebugManager::getDebugUnlockCodes() const
{
    return {m_unlockCodes[0], m_unlockCodes[1]};
}

bool DebugManager::isUnlockCode(int code) const
{
    return code != 0 && (code == m_unlockCodes[0] || code == m_unlockCodes[1]);
}

void DebugManager::readDebugLevel(IStorageFolder* folder)
{
    if (!folder)
        return;
    // The stored code is replaced before it is tested, so the value read from the folder decides
    // and one set earlier through setDebugPassword is lost.
    m_password = folder->queryInteger(kPasswordKey, 0);
    m_funProfileTime = folder->queryInteger(kProfileTimeKey, m_funProfileTime);
    if (!isUnlockCode(m_password))
        return;
    // A level whose key is absent takes the default 0 and goes off, whatever its flag was. Without
    // a matching code this loop is not reached and the flags stay as they were.
    for (auto& entry : m_levels)
        entry.second.enabled = folder->queryInteger(entry.second.name, 0);
}

void DebugManager::writeDebugLevel(IStorageFolder* folder)
{
    if (!folder)
        return;
    folder->setInteger(kPasswordKey, m_password);
    folder->setInteger(kProfileTimeKey, m_funProfileTime);
    // Without a matching code, levels switched on through enableDebug are not saved, and the flags
    // already in the folder are left alone.
    if (!isUnlockCode(m_password))
        return;
    for (const auto& entry : m_levels)
        folder->setInteger(entry.second.name, entry.second.enabled.load());
}
