/*
 * Holds the items of one ini folder and serves them as integers, reals or texts. Reading a missing
 * key through queryInteger, queryString or getFloat stores the default under that key and marks
 * the folder changed, so a mere read can make the store count as changed. Sub-folders are not
 * nested here: they are sibling folders of the owner, found by a joined name.
 */
#include "common/ini/StorageFolder.h"

#include <algorithm>
#include <cstring>

namespace {

std::string textOf(const char* text)
{
    return text ? std::string(text) : std::string();
}

}  // namespace

StorageFolder::StorageFolder(const char* name, IStorageDb* owner) : name_(textOf(name)), owner_(owner) {}

StorageFolder::StorageFolder(const StorageFolder& other, IStorageDb* owner)
    : name_(other.name_), changed_(other.changed_), items_(other.items_), owner_(owner)
{
}

StorageItem* StorageFolder::find(const std::string& key)
{
    const auto it = items_.find(key);
    return it == items_.end() ? nullptr : &it->second;
}

StorageItem& StorageFolder::add(StorageItem item)
{
    changed_ = true;
    // The key is copied out first because the item is moved from in the next statement.
    const std::string key = item.getKey();
    // An item already under the key is replaced; the reference points into the map and holds until
    // that key is erased.
    return items_.insert_or_assign(key, std::move(item)).first->second;
}

int StorageFolder::queryInteger(const char* key, int def)
{
    if (const StorageItem* item = find(textOf(key)))
        return item->getInt();
    add(StorageItem(key, def));
    return def;
}

void StorageFolder::setInteger(const char* key, int value)
{
    StorageItem* item = find(textOf(key));
    // A real item would keep saving its real reading, so it becomes an integer item.
    if (item && item->getFlag() != StorageItem::kReal) {
        // A text item keeps its type but takes the number's text, so after setting 7 it is saved
        // as "7".
        item->setInt(value);
        changed_ = true;
    } else {
        add(StorageItem(key, value));
    }
}

const char* StorageFolder::queryString(const char* key, const char* def)
{
    if (const StorageItem* item = find(textOf(key)))
        return item->getString().c_str();
    const StorageItem& added = add(StorageItem(key, def));
    // A non-null default comes back as the caller's own pointer, not as the stored copy, so it
    // lives only as long as the caller's text. A null default gives the new item's empty text.
    return def ? def : added.getString().c_str();
}

void StorageFolder::setString(const char* key, const char* text)
{
    // A new text item, so that the readings follow the text as they do for an item read from a
    // file.
    add(StorageItem(key, text));
}

double StorageFolder::getFloat(const char* key, double def)
{
    if (const StorageItem* item = find(textOf(key)))
        return item->getDouble();
    add(StorageItem(key, def));
    return def;
}

void StorageFolder::setFloat(const char* key, double value)
{
    StorageItem* item = find(textOf(key));
    // An integer item would keep saving its integer reading, so it becomes a real item.
    if (item && item->getFlag() != StorageItem::kInteger) {
        item->setDouble(value);
        changed_ = true;
    } else {
        add(StorageItem(key, value));
    }
}

IStorageFolder* StorageFolder::getSubFolder(const char* name)
{
    // Folder "A" asked for "b" requests "A\b" from the owner, which StorageDb looks up as "A\B"
    // and creates when absent.
    return owner_->getFolder((name_ + "\\" + textOf(name)).c_str());
}

int StorageFolder::getKeyCount()
{
    return static_cast<int>(items_.size());
}

int StorageFolder::getKeyNameList(StorageKeyName* list, int max)
{
    if (list == nullptr || max <= 0)
        return 0;
    int count = 0;
    for (const auto& entry : items_) {
        if (count >= max)
            break;
        const std::string& key = entry.first;
        // A longer key is cut to kSize - 1 bytes, which leaves room for the terminating zero.
        const size_t length = std::min(key.size(), static_cast<size_t>(StorageKeyName::kSize - 1));
        std::memcpy(list[count].name, key.data(), length);
        list[count].name[length] = '\0';
        ++count;
    }
    return count;
}

void StorageFolder::deleteKey(const char* key)
{
    items_.erase(textOf(key));
    // Set even when the key was not there.
    changed_ = true;
}

// Stores an item without setting the changed flag, so filling a folder this way does not make it
// count as changed. The item is filed under the key argument, whatever key it carries itself.
void StorageFolder::initAddItem(const char* key, StorageItem item)
{
    items_.insert_or_assign(textOf(key), std::move(item));
}

void StorageFolder::getKeyValuePairMap(std::map<std::string, StorageItem>& out)
{
    // Map insert skips keys that are already present, so entries the caller has in out win over
    // this folder's.
    out.insert(items_.begin(), items_.end());
}

bool StorageFolder::isChanged()
{
    return changed_;
}

void StorageFolder::copyFrom(StorageFolderBase* other)
{
    if (other == nullptr || other == this)
        return;
    std::map<std::string, StorageItem> theirs;
    other->getKeyValuePairMap(theirs);
    // For a key on both sides this folder keeps its own item; only missing keys are taken over,
    // and the changed flag stays as it was.
    items_.insert(theirs.begin(), theirs.end());
}
