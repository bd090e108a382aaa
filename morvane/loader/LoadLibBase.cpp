/*
 * Finds a library file in a folder, opens it and looks up its functions for the loaders derived
 * from it. openFromFolder has to succeed before bindSymbol can find anything, and it records the
 * folder, file name and reason that reportLoadFailure prints.
 */
#include "morvane/loader/LoadLibBase.h"

#include "common/debug/MyDebug.h"
#include "common/os/DirFileTools.h"

#include <dlfcn.h>

#include <cstdio>

#include <utility>

LoadLibBase::LoadLibBase(std::string path) : m_libPath(std::move(path)) {}

LoadLibBase::~LoadLibBase()
{
    if (!m_libHandle)
        return;
    // The whole path is searched, folder names included.
    if (m_libPath.find("libusb") == std::string::npos)
        dlclose(m_libHandle);
    m_libHandle = nullptr;
}

std::string LoadLibBase::getExeModulePath()
{
    return DirFileTools::getMacOsXModulePath();
}

std::string LoadLibBase::getDllModulePath()
{
    return getExeModulePath();
}

bool LoadLibBase::openLib(const std::string& path)
{
    m_libPath = path;
    m_libHandle = dlopen(path.c_str(), RTLD_LAZY);
    return m_libHandle != nullptr;
}

void* LoadLibBase::findSymbol(const char* name) const
{
    return m_libHandle ? dlsym(m_libHandle, name) : nullptr;
}

void* LoadLibBase::bindSymbol(const char* name)
{
    void* address = findSymbol(name);
    if (address)
        ++m_boundCount;
    else
        MyDebug::myOutputDebugStringA(MyDebugLevel::LOAD_LIB_MSG, "LoadLibError %s", name);
    return address;
}

bool LoadLibBase::openFromFolder(const std::string& folder, const char* fileName, const char* kind)
{
    std::string path;
    const bool exists = DirFileTools::findFileInDirectory(path, folder, fileName, false);
    m_libPath = path;
    m_lookedIn = folder;
    m_fileName = fileName;
    m_loadError.clear();
    if (exists)
        openLib(path);
    if (!m_libHandle) {
        // dlerror is asked only after a dlopen was tried, since it could otherwise return the
        // error of some earlier call. It is read once into `error` because reading it also clears
        // it.
        const char* error = exists ? dlerror() : nullptr;
        m_loadError = !exists ? "no such file" : error && *error ? error : "it could not be opened";
        MyDebug::myOutputDebugStringA(MyDebugLevel::LOAD_LIB_MSG, "******* Load %s Library False %s **********\n %s \n\n",
                                      kind, path.c_str(), error ? error : "");
        return false;
    }
    MyDebug::myOutputDebugStringA(MyDebugLevel::LOAD_LIB_MSG, "******* Load %s Library OK %s **********", kind,
                                  path.c_str());
    // Counting starts again here, so that getBoundCount covers this library alone. A failed open
    // returns earlier and leaves the old count.
    m_boundCount = 0;
    return true;
}

void LoadLibBase::reportLoadFailure(const char* consequence) const
{
    std::fprintf(stderr, "%s could not be loaded from %s (%s): %s\n", m_fileName.c_str(),
                 m_lookedIn.empty() ? "the program's folder" : m_lookedIn.c_str(), m_loadError.c_str(), consequence);
}
