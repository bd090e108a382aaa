// The roots of the FMX class tree: TObject, TComponent (owned components, freed with their
// owner) and TFmxObject (an object that can be the parent of controls).
#pragma once

#include "platform/fmx/UnicodeString.h"

#include <vector>

class QWidget;

// The common base; list items carry TObject pointers.
class TObject {
public:
    TObject() = default;
    virtual ~TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
};

// A component is owned by its owner and deleted with it (the owned ones last created first).
// Deleting a component earlier removes it from its owner.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;

    TComponent* GetOwner() const { return m_owner; }
    int ComponentCount() const { return static_cast<int>(m_components.size()); }
    TComponent* Components(int index) const;
    // Deletes the owned components now.
    void DestroyComponents();

    UnicodeString Name;

private:
    void insertComponent(TComponent* component);
    void removeComponent(TComponent* component);

    TComponent* m_owner = nullptr;
    std::vector<TComponent*> m_components;
};

// An object that may be the parent of controls.
class TFmxObject : public TComponent {
public:
    explicit TFmxObject(TComponent* owner) : TComponent(owner) {}

    // The widget that a child control's widget goes into; null for objects that hold none.
    virtual QWidget* ContainerWidget() const { return nullptr; }
};
