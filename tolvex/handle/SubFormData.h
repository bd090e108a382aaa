// One sub-window that may show a device's video: its window interface and embedded-window index.
// A handle keeps sixteen.
#pragma once

#include "tolvex/handle/DevHandleTypes.h"

class IDevHandle;

struct SubFormData {
    IDevHandle* m_owner = nullptr;
    int m_index = 0;          // its place 0 to 15 in the owner's array
    int m_embeddedIndex = 0;
    IAppVideoRenderWindow* m_window = nullptr;  // only stored and returned
    void* m_reserved1 = nullptr;
    void* m_reserved2 = nullptr;
    bool m_reservedFlag = false;
    int m_reservedInts[4] = {1, 1, 1, 1};

    explicit SubFormData(IDevHandle* owner) : m_owner(owner) {}
    explicit SubFormData(int embeddedIndex) : m_embeddedIndex(embeddedIndex) {}
    // Every field of other except the owner, which is the one given.
    SubFormData(const SubFormData& other, IDevHandle* owner) : SubFormData(other) { m_owner = owner; }
    SubFormData(const SubFormData* other, IDevHandle* owner);
    SubFormData(const SubFormData&) = default;
    SubFormData& operator=(const SubFormData&) = default;
};

using ISubFormData = SubFormData;  // the same record under the name the signatures use

inline constexpr int kSubFormCount = 16;
