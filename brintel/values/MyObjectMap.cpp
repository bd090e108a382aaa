/*
 * Keeps id-keyed objects that the map allocates and deletes itself; getObject lends a pointer, and
 * adding a known id only renames its object.
 */
#include "brintel/values/MyObjectMap.h"

MyObjectMap::~MyObjectMap()
{
    for (auto& entry : m_objects)
        delete entry.second;
}

void MyObjectMap::addObject(UnicodeString name, int id)
{
    auto it = m_objects.find(id);
    if (it != m_objects.end()) {
        it->second->m_name = std::move(name);
        return;
    }
    m_objects.emplace(id, new MyObject(id, std::move(name)));
}

MyObject* MyObjectMap::getObject(int id) const
{
    auto it = m_objects.find(id);
    return it == m_objects.end() ? nullptr : it->second;
}
