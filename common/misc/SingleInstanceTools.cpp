/*
 * Keeps one mutex-guarded map from name to handle, where an entry is a bare claim, a semaphore
 * this process created, or the SEM_FAILED of a create that failed. Claims and semaphores share the
 * same names, so whichever is recorded first decides what later calls find. Releasing drops an
 * entry of either kind, but touches the system only for a created semaphore.
 */
#include "common/misc/SingleInstanceTools.h"

#include <fcntl.h>
#include <semaphore.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace {

// The handle of a name that was only claimed, not backed by a semaphore.
void* const kClaimedOnly = reinterpret_cast<void*>(static_cast<intptr_t>(-1));

std::mutex& registryMutex()
{
    static std::mutex m;
    return m;
}

// Callers must hold registryMutex for as long as they use the map or an iterator into it.
std::map<std::string, void*>& namedMap()
{
    static std::map<std::string, void*> m_namedMap;
    return m_namedMap;
}

// Only a semaphore that this process created is ever unlinked: a failed create (the name belongs
// to another process) and a claimed name hold none.
bool ownsSemaphore(void* handle)
{
    return handle != kClaimedOnly && handle != static_cast<void*>(SEM_FAILED);
}

void releaseEntry(const std::string& name, void* handle)
{
    if (ownsSemaphore(handle)) {
        // Unlinking frees the name for a new exclusive create; closing then ends this process's
        // use of the semaphore.
        sem_unlink(name.c_str());
        sem_close(static_cast<sem_t*>(handle));
    }
}

} // namespace

bool SingleInstanceTools::checkDevMutextNameExist(const char* name)
{
    if (!name)
        return false;
    std::lock_guard<std::mutex> lock(registryMutex());
    return namedMap().count(name) != 0;
}

bool SingleInstanceTools::tryGetResource(const char* name)
{
    if (!name)
        return false;
    std::lock_guard<std::mutex> lock(registryMutex());
    // An existing entry is left untouched, so a claim cannot overwrite the handle of a semaphore.
    return namedMap().emplace(name, kClaimedOnly).second;
}

void SingleInstanceTools::releaseResource(const char* name)
{
    // No lock is taken here, because myReleaseMutex locks the same non-recursive mutex itself.
    myReleaseMutex(name);
}

void* SingleInstanceTools::myCreateMutex(const char* name)
{
    if (!name)
        return static_cast<void*>(SEM_FAILED);
    std::lock_guard<std::mutex> lock(registryMutex());
    auto& map = namedMap();
    auto it = map.find(name);
    // The recorded handle may also be the claim marker or SEM_FAILED, so a failed create is not
    // tried again until the name is released.
    if (it != map.end())
        return it->second;
    // O_EXCL makes the call fail when the name exists, so a valid handle proves that this process
    // created the semaphore. The release code relies on that before it unlinks.
    sem_t* sem = sem_open(name, O_CREAT | O_EXCL, 0600, 1);
    map.emplace(name, static_cast<void*>(sem));
    return static_cast<void*>(sem);
}

void SingleInstanceTools::myReleaseMutex(const char* name)
{
    if (!name)
        return;
    std::lock_guard<std::mutex> lock(registryMutex());
    auto& map = namedMap();
    auto it = map.find(name);
    if (it == map.end())
        return;
    releaseEntry(it->first, it->second);
    map.erase(it);
}

void SingleInstanceTools::releaseAllNamedMutex()
{
    std::lock_guard<std::mutex> lock(registryMutex());
    auto& map = namedMap();
    for (const auto& entry : map)
        releaseEntry(entry.first, entry.second);
    map.clear();
}
