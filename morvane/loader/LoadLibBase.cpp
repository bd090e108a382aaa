#include "morvane/loader/LoadLibBase.h"

#include "common/os/DirFileTools.h"

#include <dlfcn.h>

#include <utility>

LoadLibBase::LoadLibBase(std::string path) : m_libPath(std::move(path)) {}

LoadLibBase::~LoadLibBase()
{
    if (!m_libHandle)
        return;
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
