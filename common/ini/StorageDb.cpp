/*
 * Keeps the ini folders in one ordered map and hands out pointers into it. The calls that take a
 * plain C string upper-case it through folderKey first, while getFolderAsWritten uses the name as
 * given, so a mixed-case name stays a separate entry. Getting a folder creates it when absent
 * without marking the store changed; isAnythingChanged joins the store's own flag with those of
 * its folders.
 */
#include "common/ini/StorageDb.h"

#include "common/text/MyStringTools.h"

#include <tuple>
#include <utility>

StorageDb::StorageDb(bool scramble, IOsToolsBase* osTools) : scramble_(scramble), osTools_(osTools) {}

StorageDb::StorageDb(const StorageDb& other)
    : StorageDbBase(), scramble_(other.scramble_), changed_(other.changed_), osTools_(other.osTools_)
{
    // Each folder is built in place in the map, since it has no plain copy and must name this
    // store as the owner it asks for sub-folders.
    for (const auto& entry : other.folders_) {
        folders_.emplace(std::piecewise_construct, std::forward_as_tuple(entry.first),
                         std::forward_as_tuple(entry.second, this));
    }
}

std::string StorageDb::folderKey(const char* name)
{
    std::string key = name ? name : "";
    MyStringTools::toUpperCase(key);
    return key;
}

bool StorageDb::isFolderExist(const char* name)
{
    return folders_.count(folderKey(name)) != 0;
}

IStorageFolder* StorageDb::getFolder(const char* name)
{
    return getFolderAsWritten(folderKey(name));
}

StorageFolder* StorageDb::getFolderAsWritten(const std::string& name)
{
    auto it = folders_.find(name);
    if (it == folders_.end()) {
        it = folders_.emplace(std::piecewise_construct, std::forward_as_tuple(name),
                              std::forward_as_tuple(name.c_str(), this))
                 .first;
    }
    // Map entries do not move when others are added, so the pointer holds until this folder is
    // deleted or the store is destroyed.
    return &it->second;
}

int StorageDb::getFolderKeyCount(const char* name)
{
    const auto it = folders_.find(folderKey(name));
    return it == folders_.end() ? 0 : it->second.getKeyCount();
}

void StorageDb::getFolderList(StorageItem* list, int& count)
{
    if (list == nullptr || count <= 0)
        return;
    int index = 0;
    for (const auto& entry : folders_) {
        if (index >= count)
            break;
        list[index++].setString(entry.first.c_str());
    }
}

void StorageDb::deleteFolder(const char* name)
{
    folders_.erase(folderKey(name));
    // An erased folder takes its own changed flag with it, so the store records the deletion
    // itself, even when no folder had that name.
    changed_ = true;
}

StorageFolderBase* StorageDb::getFolderBase(const char* name)
{
    return getFolderAsWritten(folderKey(name));
}

bool StorageDb::isAnythingChanged() const
{
    if (changed_)
        return true;
    for (const auto& entry : folders_) {
        if (entry.second.changed())
            return true;
    }
    return false;
}
