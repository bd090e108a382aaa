/*
 * Sets up the state that USB drivers share, and turns a video format into a bandwidth level by
 * comparing its scaled pixel rate with a threshold and with twice that threshold.
 */
#include "morvane/driver/DevUsbDriverBase.h"

#include "common/sync/BoostMutexGuard.h"
#include "tolvex/handle/IDevHandle.h"

#include <cstdint>

DevUsbDriverBase::DevUsbDriverBase(IDevHandle* handle, ITimerToolsInterface* timer)
    : m_lockHolder(std::make_unique<BoostMutexRecursive>()),
      m_devHandle(handle),
      m_timerTools(timer),
      m_driverType(handle ? static_cast<int>(handle->getMyDevDriverType()) : -1)
{
}

// Defined here, where BoostMutexRecursive is a complete type, because the unique_ptr has to delete
// it.
DevUsbDriverBase::~DevUsbDriverBase() = default;

int DevUsbDriverBase::getAlternateSizeSettingFromVideoSize(int mode, int width, int height, int fps)
{
    uint32_t pixelRate = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) *
                         static_cast<uint32_t>(fps);
    // pixelRate scaled by about 1.0452, the sum wrapping at 32 bits.
    uint32_t scaled = pixelRate +
                      static_cast<uint32_t>((static_cast<uint64_t>(pixelRate) * 194146219u) >> 32);
    // In mode 1, 1920x1080 at 30 scales to about 65020000 and gives level 1; at 60 it scales to
    // about 130040000, under 131072000, and gives level 2.
    uint32_t threshold = mode == 1 ? 65536000u : 4096000u;
    if (scaled <= threshold)
        return 1;
    if (mode != 0 && scaled > 2 * threshold)
        return 3;
    return 2;
}
