/*
 * Keeps one owned entry per id, finding it directly by id or by a scan over the names.
 */
#include "vexmoor/window/MyObjectMap.h"

void MyObjectMap::addObject(const std::string& name, int id)
{
    auto found = m_objects.find(id);
    // Renaming in place, rather than replacing the entry, keeps pointers handed out earlier valid.
    if (found != m_objects.end())
        found->second->setName(name);
    else
        m_objects.emplace(id, std::make_unique<MyObject>(id, name));
}

MyObject* MyObjectMap::getObject(int id) const
{
    auto found = m_objects.find(id);
    return found == m_objects.end() ? nullptr : found->second.get();
}

MyObject* MyObjectMap::getObject(const std::string& name) const
{
    for (const auto& [id, object] : m_objects) {
        if (object->getName() == name)
            return object.get();
    }
    return nullptr;
}
