/*
 * Binds libusb's functions at run time and keeps the settings of the backend. libUsbApi() takes
 * the configured path, or the default beside the executable, loads the library on first use and
 * caches its function table under that path. The settings and the cache live in one static record
 * behind one mutex, so the setters and readers may be called from different threads. A changed
 * setting is seen by the next read; tables already handed out stay valid.
 */
#include "platform/iokit/LibUsbApi.h"

#include "platform/iokit/IOKitBackend.h"
#include "platform/proc/libproc.h"

#include <dlfcn.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr const char* kLibUsbFileName = "libusb-1.0.0.dylib";

struct BackendSettings {
    std::mutex mutex;
    std::string libUsbPath;  // "" = the default
    std::string sysfsRoot = "/sys/bus/usb/devices";
    bool useHotplug = true;
    int pollMs = 500;
    // The unique_ptr keeps each table at a fixed address, so pointers from libUsbApi() survive
    // later insertions.
    std::map<std::string, std::unique_ptr<LibUsbApi>> loaded;  // by path; never unloaded
};

BackendSettings& settings()
{
    static BackendSettings s;
    return s;
}

// An executable /opt/app/tool gives /opt/app/libusb-1.0.0.dylib. When its path cannot be had, the
// bare file name leaves the search to dlopen.
std::string defaultLibUsbPath()
{
    std::vector<char> buffer(PROC_PIDPATHINFO_MAXSIZE, '\0');
    if (proc_pidpath(getpid(), buffer.data(), PROC_PIDPATHINFO_MAXSIZE) <= 0)
        return kLibUsbFileName;
    std::string exe(buffer.data());
    const std::string::size_type slash = exe.rfind('/');
    return (slash == std::string::npos ? std::string() : exe.substr(0, slash + 1)) + kLibUsbFileName;
}

std::unique_ptr<LibUsbApi> load(const std::string& path)
{
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
    // library's symbols from serving other libraries.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    auto api = std::make_unique<LibUsbApi>();
    bool complete = true;
// A missing required function drops the whole library, while a missing optional one just leaves
// its member null, which hasHotplug() checks for the hot-plug functions.
#define IOKIT_LIBUSB_BIND(name) \
    api->name = reinterpret_cast<decltype(api->name)>(dlsym(handle, #name)); \
    complete = complete && api->name != nullptr;
    IOKIT_LIBUSB_REQUIRED(IOKIT_LIBUSB_BIND)
#undef IOKIT_LIBUSB_BIND
#define IOKIT_LIBUSB_BIND_OPTIONAL(name) api->name = reinterpret_cast<decltype(api->name)>(dlsym(handle, #name));
    IOKIT_LIBUSB_OPTIONAL(IOKIT_LIBUSB_BIND_OPTIONAL)
#undef IOKIT_LIBUSB_BIND_OPTIONAL
    if (!complete) {
        dlclose(handle);
        return nullptr;
    }
    // The handle stays open: libusb stays loaded for the rest of the process.
    return api;
}

}  // namespace

const LibUsbApi* libUsbApi()
{
    BackendSettings& s = settings();
    // Held across the load, so that two first callers do not load the same path twice.
    std::lock_guard<std::mutex> lock(s.mutex);
    const std::string path = s.libUsbPath.empty() ? defaultLibUsbPath() : s.libUsbPath;
    auto it = s.loaded.find(path);
    if (it != s.loaded.end())
        return it->second.get();
    std::unique_ptr<LibUsbApi> api = load(path);
    if (!api)
        return nullptr;  // tried again next time: the file may appear
    const LibUsbApi* out = api.get();
    s.loaded.emplace(path, std::move(api));
    return out;
}

std::string backendSysfsRoot()
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    return settings().sysfsRoot;
}

bool backendUseHotplug()
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    return settings().useHotplug;
}

int backendPollMs()
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    return settings().pollMs;
}

void IOKitBackendSetLibUsbPath(const char* path)
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().libUsbPath = path ? path : "";
}

// Tells the path that would be tried, whether or not a file is there.
std::string IOKitBackendGetLibUsbPath()
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    return settings().libUsbPath.empty() ? defaultLibUsbPath() : settings().libUsbPath;
}

bool IOKitBackendIsAvailable()
{
    return libUsbApi() != nullptr;
}

// Null makes the root empty; unlike the libusb path, it does not bring the default back.
void IOKitBackendSetSysfsRoot(const char* path)
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().sysfsRoot = path ? path : "";
}

std::string IOKitBackendGetSysfsRoot()
{
    return backendSysfsRoot();
}

// An interval of zero or less becomes 500 ms.
void IOKitBackendSetUseHotplugCallbacks(bool use, int pollMs)
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().useHotplug = use;
    settings().pollMs = pollMs > 0 ? pollMs : 500;
}
