// What the three library loaders of Vexmoor share: find a library by file name in the
// executable's folder, open it and bind its exported names into the program's function pointers.
#pragma once

#include "common/debug/MyDebugLevel.h"
#include "morvane/loader/LoadLibBase.h"

#include <string>
#include <vector>

class VexmoorLoadLib : public LoadLibBase {
public:
    // One exported name and the program's pointer it is bound to.
    struct EntryPoint {
        const char* name;
        void** slot;
    };

    // Whether the library was opened and every name was bound.
    bool isComplete() const { return isLibLoaded() && m_missingNames.empty(); }
    // The names that were not found (empty when the library could not be opened at all).
    const std::vector<std::string>& getMissingNames() const { return m_missingNames; }
    // The library's file name ("libMorvane.dylib").
    const std::string& getLibFileName() const { return m_fileName; }
    // Why the library is not usable, naming it: "" when it is complete.
    std::string describeProblem() const;

protected:
    VexmoorLoadLib(const char* fileName, MyDebugLevel folderLevel);

    // The loading steps: log the folder at folderLevel, form and keep the path, open the library
    // when the file exists, then bind every name in order (a missing one stays null and is logged).
    void loadFrom(const std::string& folder, const EntryPoint* names, int count);
    // Sets every pointer to null.
    static void clearEntryPoints(const EntryPoint* names, int count);

private:
    std::string m_fileName;
    MyDebugLevel m_folderLevel;
    std::vector<std::string> m_missingNames;
    std::string m_openError;
};
