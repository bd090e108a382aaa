/*
 * Works out the executable's folder and the bundle's resources folder and stores both in the
 * configuration record; a null record is left alone.
 */
#include "vexmoor/loader/OsDefaultPathTools.h"

#include "common/os/DirFileTools.h"

#include <cstring>

namespace {

void storeIfItFits(char (&field)[ApGlobalConfig::kPathSize], const std::string& text)
{
    // The strict comparison keeps room for the terminating zero: with 512-character fields, 511
    // characters fit and 512 leave the field empty.
    if (text.size() < ApGlobalConfig::kPathSize)
        ApGlobalConfig::setText(field, text.c_str());
    else
        ApGlobalConfig::setText(field, nullptr);
}

}  // namespace

std::string OsDefaultPathTools::resourcePathOf(const std::string& moduleFolder)
{
    // "/A.app/Contents/MacOS/" becomes "/A.app/Contents/Resources/": the cut also drops the slash
    // after MacOS.
    const std::size_t at = moduleFolder.find("/MacOS");
    return (at == std::string::npos ? moduleFolder : moduleFolder.substr(0, at)) + "/Resources/";
}

void OsDefaultPathTools::getDefaultPathMac(IApGlobalConfig* config)
{
    if (!config)
        return;
    // The executable's folder: the parent of the folder text, with the delimiter put back.
    const std::string exeFolder = DirFileTools::getMacOsXModulePath();
    const std::string folder =
        exeFolder.empty() ? exeFolder
                          : DirFileTools::addPathDelimiter(DirFileTools::extractFilePath(exeFolder));
    storeIfItFits(config->m_modulePath, folder);
    storeIfItFits(config->m_resourcePath, resourcePathOf(folder));
}
