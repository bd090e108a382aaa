// Writes the program's folders into the configuration record.
#pragma once

#include "tolvex/config/ApGlobalConfig.h"

#include <string>

class OsDefaultPathTools {
public:
    // The executable's folder (with its trailing '/') into m_modulePath, and the bundle's
    // resources folder into m_resourcePath. A folder that does not fit its 512-character field
    // is not stored (the field stays empty): a cut path would name another folder.
    static void getDefaultPathMac(IApGlobalConfig* config);

    // The resources folder of an executable folder: the text before the first "/MacOS" followed
    // by "/Resources/"; without "/MacOS", the whole folder followed by "/Resources/".
    static std::string resourcePathOf(const std::string& moduleFolder);
};
