// The common base of the run-time library loaders: a library found in the executable's folder,
// opened with dlopen and closed again when the loader goes.
#pragma once

#include <string>

class LoadLibBase {
public:
    // Keeps the path; nothing is opened.
    explicit LoadLibBase(std::string path);
    // Closes the library, except one whose path contains "libusb": libusb stays loaded until the
    // process ends.
    virtual ~LoadLibBase();

    LoadLibBase(const LoadLibBase&) = delete;
    LoadLibBase& operator=(const LoadLibBase&) = delete;

    // Finds, opens and binds the loader's library; nothing in the base.
    virtual void loadMyLib() {}

    // The running executable's folder with its trailing '/'; "" when it cannot be found.
    static std::string getExeModulePath();
    // Where the loaders look for their libraries: the executable's folder as well.
    static std::string getDllModulePath();

    const std::string& getLibPath() const { return m_libPath; }
    bool isLibLoaded() const { return m_libHandle != nullptr; }
    // The names bound by the last load (bindSymbol since the library was opened).
    int getBoundCount() const { return m_boundCount; }

protected:
    // dlopen(path, RTLD_LAZY); keeps the handle (null on failure) and the path.
    bool openLib(const std::string& path);
    // The address of an exported name of the open library, null when absent or nothing is open.
    void* findSymbol(const char* name) const;
    // findSymbol, counted in getBoundCount(); logs "LoadLibError <name>" (LOAD_LIB_MSG) when the
    // name is absent.
    void* bindSymbol(const char* name);
    // Looks for `fileName` in `folder` and opens it (m_libPath: the file found, "" when none);
    // logs (LOAD_LIB_MSG) "******* Load <kind> Library OK <path> **********", or on failure
    // "******* Load <kind> Library False <path> **********\n <dlerror's text> \n\n". False when
    // nothing was opened.
    bool openFromFolder(const std::string& folder, const char* fileName, const char* kind);
    // After a failed openFromFolder: one line on standard error naming the file, the folder it
    // was looked for in, why it did not load and what the program cannot do without it.
    void reportLoadFailure(const char* consequence) const;

    std::string m_libPath;
    std::string m_lookedIn;   // the folder and file of the last openFromFolder
    std::string m_fileName;
    std::string m_loadError;  // why it failed ("" after a success)
    void* m_libHandle = nullptr;
    int m_boundCount = 0;
};
