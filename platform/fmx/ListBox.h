// The combo box with its item list. Every item has a text and an attached object (a TObject
// pointer that the list does not own).
//
// OnChange is raised when the user changes the current item (or UserSelect() does it as the user
// would); SetItemIndex, adding and clearing items raise nothing.
#pragma once

#include "platform/fmx/Control.h"
#include "platform/fmx/Events.h"

#include <vector>

class QComboBox;

// A list of texts with attached objects.
class TStrings {
public:
    virtual ~TStrings() = default;

    virtual int Count() const = 0;
    // The text / object of an item; "" / null outside the list.
    virtual UnicodeString Strings(int index) const = 0;
    virtual TObject* Objects(int index) const = 0;
    // Appends an item; returns its index.
    virtual int AddObject(const UnicodeString& text, TObject* object) = 0;
    virtual void Clear() = 0;

    int Add(const UnicodeString& text) { return AddObject(text, nullptr); }
    // The first item with that text / object, -1 when none.
    int IndexOf(const UnicodeString& text) const;
    int IndexOfObject(const TObject* object) const;
};

class TComboBox : public TControl {
public:
    explicit TComboBox(TComponent* owner);
    ~TComboBox() override;

    // The items; owned by the combo box.
    TStrings* const Items;

    int Count() const { return Items->Count(); }
    void Clear();
    // The current item, -1 for none; an index outside the list makes none current.
    int GetItemIndex() const;
    void SetItemIndex(int index);

    // Makes an item current as the user would, raising OnChange when the current item changed
    // (nothing when the box is disabled or the index lies outside the list).
    void UserSelect(int index);

    TNotifyEvent OnChange;

private:
    class Items_;
    friend class Items_;
    QComboBox* comboBox() const;

    int m_programmatic = 0;  // > 0 while the program itself changes the box
};
