// Labels, buttons, radio buttons and group boxes.
//
// User events (OnClick) are raised only by the user's own input, or by UserClick(), which acts
// as the user would; a change made by the program (SetIsChecked, SetText) raises none.
#pragma once

#include "platform/fmx/Control.h"
#include "platform/fmx/Events.h"

class QLabel;
class QPushButton;
class QRadioButton;
class QGroupBox;

class TLabel : public TTextControl {
public:
    explicit TLabel(TComponent* owner);

protected:
    void applyText() override;

private:
    QLabel* label() const;
};

class TButton : public TTextControl {
public:
    explicit TButton(TComponent* owner);

    // Clicks the button as the user would (nothing when it is disabled).
    void UserClick();

    TNotifyEvent OnClick;

protected:
    void applyText() override;

private:
    QPushButton* button() const;
};

// Radio buttons with the same group name under the same form exclude each other: checking one
// clears the others. A click checks the button (it never clears it) and then raises OnClick.
class TRadioButton : public TTextControl {
public:
    explicit TRadioButton(TComponent* owner);
    ~TRadioButton() override;

    void SetIsChecked(bool checked);
    bool GetIsChecked() const;
    void SetGroupName(const UnicodeString& name) { m_groupName = name; }
    const UnicodeString& GetGroupName() const { return m_groupName; }

    // Clicks the button as the user would (nothing when it is disabled).
    void UserClick();

    TNotifyEvent OnClick;

protected:
    void applyText() override;

private:
    QRadioButton* radio() const;
    void uncheckGroupMates();
    const TObject* root() const;

    UnicodeString m_groupName;
};

// A frame with a title on its top line; its child controls sit in its own coordinates, from its
// top-left corner, and have the area below the title.
class TGroupBox : public TTextControl {
public:
    explicit TGroupBox(TComponent* owner);

protected:
    void applyText() override;

private:
    QGroupBox* groupBox() const;
};
