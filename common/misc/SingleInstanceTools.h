// Process-wide registry of claimed names and named semaphores, for keeping a single running
// instance of something across processes.
#pragma once

class SingleInstanceTools {
public:
    // Whether the name is in this process's registry.
    static bool checkDevMutextNameExist(const char* name);
    // Claims a name within this process: false when it is already in the registry.
    static bool tryGetResource(const char* name);
    static void releaseResource(const char* name);

    // The recorded handle for a known name; otherwise creates the named semaphore exclusively
    // (failing when another process holds the name), records the handle and returns it. A failed
    // create records and returns SEM_FAILED.
    static void* myCreateMutex(const char* name);
    // Forgets the name; a semaphore this process created is unlinked and closed.
    static void myReleaseMutex(const char* name);
    // myReleaseMutex for every recorded name.
    static void releaseAllNamedMutex();
};
