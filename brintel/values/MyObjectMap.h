// The id-to-text value tables behind the form's source lists. Each entry is a MyObject, which
// derives from the FMX TObject so that it can be attached to a list item.
#pragma once

#include "platform/fmx/Component.h"
#include "platform/fmx/UnicodeString.h"

#include <cstdint>
#include <map>
#include <utility>

class MyObject : public TObject {
public:
    MyObject(int id, UnicodeString name) : m_id(id), m_name(std::move(name)) {}

    int32_t m_id;
    UnicodeString m_name;
};

// Owns its objects: they stay valid (and keep their addresses) while the table lives.
class MyObjectMap {
public:
    MyObjectMap() = default;
    ~MyObjectMap();
    MyObjectMap(const MyObjectMap&) = delete;
    MyObjectMap& operator=(const MyObjectMap&) = delete;

    // An id already present keeps its object and takes the new name.
    void addObject(UnicodeString name, int id);
    // The object of an id, null when absent.
    MyObject* getObject(int id) const;

    int count() const { return static_cast<int>(m_objects.size()); }
    const std::map<int32_t, MyObject*>& objects() const { return m_objects; }

private:
    std::map<int32_t, MyObject*> m_objects;
};
