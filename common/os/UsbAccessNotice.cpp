/*
 * Turns libusb's access refusal into one stderr line per device; a process-wide set, guarded by a
 * mutex, remembers which devices were already reported.
 */
#include "common/os/UsbAccessNotice.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace UsbAccessNotice {

bool noteOpenResult(int libusbResult, int vid, int pid, int bus, const uint8_t* ports, int portCount)
{
    if (libusbResult != kLibUsbErrorAccess)
        return false;
    char device[16];
    std::snprintf(device, sizeof device, "%04x:%04x", vid & 0xFFFF, pid & 0xFFFF);
    std::string where = "bus " + std::to_string(bus);
    // A null port list or a count of zero or less leaves only the bus; bus 1 with ports 2 and 4
    // gives "bus 1 port 2.4".
    for (int i = 0; ports && i < portCount; ++i)
        where += (i ? "." : " port ") + std::to_string(ports[i]);

    static std::mutex mutex;
    static std::set<std::string> told;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A repeat still answers true, because the result was a refusal; only the printing is
        // skipped.
        if (!told.insert(std::string(device) + " " + where).second)
            return true;
    }
    std::fprintf(stderr,
                 "USB device %s (%s) cannot be opened: permission denied; install the udev rule %s "
                 "(scripts/install-udev-rule.sh) and plug the device in again\n",
                 device, where.c_str(), kRuleFileName);
    return true;
}

}  // namespace UsbAccessNotice
