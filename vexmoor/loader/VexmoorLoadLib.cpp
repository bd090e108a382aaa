/*
 * Runs the shared loading steps and keeps what went wrong for a later report. loadFrom either
 * stops with a reason in m_openError or opens the library and collects the unbound names in
 * m_missingNames. describeProblem then turns whichever of the two applies into one sentence, so it
 * is meaningful only after loadFrom has run.
 */
#include "vexmoor/loader/VexmoorLoadLib.h"

#include "common/debug/MyDebug.h"
#include "common/os/DirFileTools.h"

#include <dlfcn.h>

VexmoorLoadLib::VexmoorLoadLib(const char* fileName, MyDebugLevel folderLevel)
    : LoadLibBase(""), m_fileName(fileName), m_folderLevel(folderLevel)
{
}

void VexmoorLoadLib::loadFrom(const std::string& folder, const EntryPoint* names, int count)
{
    MyDebug::myOutputDebugStringA(m_folderLevel, "******************* %s folder = %s *******************",
                                  m_fileName.c_str(), folder.c_str());
    std::string path;
    const bool exists = DirFileTools::findFileInDirectory(path, folder, m_fileName, false);
    m_libPath = path;
    if (exists)
        openLib(path);
    if (!m_libHandle) {
        // dlerror is asked only after an open was tried, and it may still return null, hence the
        // fixed texts.
        const char* error = exists ? dlerror() : nullptr;
        m_openError = error ? error : (exists ? "cannot be opened" : "not found");
        MyDebug::myOutputDebugStringA(MyDebugLevel::LOAD_LIB_MSG,
                                      "******* Load Library False %s **********\n %s \n\n",
                                      path.c_str(), m_openError.c_str());
        return;
    }
    MyDebug::myOutputDebugStringA(MyDebugLevel::LOAD_LIB_MSG,
                                  "******* Load Library OK %s **********", path.c_str());
    // A missing name does not end the loop, so all absent names can be reported at once.
    for (int i = 0; i < count; ++i) {
        *names[i].slot = bindSymbol(names[i].name);
        if (!*names[i].slot)
            m_missingNames.emplace_back(names[i].name);
    }
}

void VexmoorLoadLib::clearEntryPoints(const EntryPoint* names, int count)
{
    for (int i = 0; i < count; ++i)
        *names[i].slot = nullptr;
}

std::string VexmoorLoadLib::describeProblem() const
{
    if (!isLibLoaded()) {
        std::string where = m_libPath.empty() ? m_fileName : m_libPath;
        return m_fileName + " could not be loaded (" + where + ": " + m_openError + ")";
    }
    if (m_missingNames.empty())
        return "";
    std::string names;
    // Missing a and b gives "a, b": the separator is empty only while names is.
    for (const std::string& name : m_missingNames)
        names += (names.empty() ? "" : ", ") + name;
    return m_fileName + " lacks " + names;
}
