/*
 * Keeps the ownership tree: a constructor enters the component in its owner's list, and
 * destruction takes it out again after its own components are gone.
 */
#include "platform/fmx/Component.h"

#include <algorithm>

TComponent::TComponent(TComponent* owner) : m_owner(owner)
{
    if (m_owner)
        m_owner->insertComponent(this);
}

TComponent::~TComponent()
{
    DestroyComponents();
    if (m_owner)
        m_owner->removeComponent(this);
}

TComponent* TComponent::Components(int index) const
{
    if (index < 0 || index >= ComponentCount())
        return nullptr;
    return m_components[static_cast<size_t>(index)];
}

void TComponent::DestroyComponents()
{
    while (!m_components.empty()) {
        TComponent* last = m_components.back();
        m_components.pop_back();
        // Cleared first, so the child's destructor does not search this list for itself. The loop
        // rereads the list each time, because a destructor may delete siblings.
        last->m_owner = nullptr;
        delete last;
    }
}

void TComponent::insertComponent(TComponent* component)
{
    m_components.push_back(component);
}

void TComponent::removeComponent(TComponent* component)
{
    auto it = std::find(m_components.begin(), m_components.end(), component);
    if (it != m_components.end())
        m_components.erase(it);
}
