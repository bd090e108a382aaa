// A visual control: one Qt widget, placed in its parent's coordinates (FMX units are Qt's
// device-independent pixels). A control shows once it has a parent that shows.
#pragma once

#include "platform/fmx/Component.h"
#include "platform/fmx/UnicodeString.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>


// Which text settings a control takes from its style (a set).
enum TStyledSetting : uint32_t {
    TStyledSettingFamily = 1u << 0,
    TStyledSettingSize = 1u << 1,
    TStyledSettingStyle = 1u << 2,
    TStyledSettingFontColor = 1u << 3,
    TStyledSettingOther = 1u << 4,
};
using TStyledSettings = uint32_t;
inline constexpr TStyledSettings kAllStyledSettings = 0x1F;

class TControl : public TFmxObject {
public:
    ~TControl() override;

    // Moves the control's widget into the parent's container widget (null: out of any).
    void SetParent(TFmxObject* parent);
    TFmxObject* GetParent() const { return m_parent; }

    void SetPosition(float x, float y);
    float GetPositionX() const { return m_x; }
    float GetPositionY() const { return m_y; }
    void SetSize(float width, float height);
    void SetWidth(float width) { SetSize(width, m_height); }
    void SetHeight(float height) { SetSize(m_width, height); }
    float GetWidth() const { return m_width; }
    float GetHeight() const { return m_height; }
    void SetBounds(float x, float y, float width, float height);

    void SetEnabled(bool enabled);
    bool GetEnabled() const { return m_enabled; }
    // Whether the control is meant to show (it does when its parent shows).
    void SetVisible(bool visible);
    bool GetVisible() const { return m_visible; }
    // The place in the focus chain among the parent's children; applied when the form shows.
    void SetTabOrder(int order);
    int GetTabOrder() const { return m_tabOrder; }
    void SetStyledSettings(TStyledSettings settings) { m_styledSettings = settings; }
    TStyledSettings GetStyledSettings() const { return m_styledSettings; }
    void SetStyleLookup(const UnicodeString& name) { m_styleLookup = name; }
    const UnicodeString& GetStyleLookup() const { return m_styleLookup; }

    // Redraws the control.
    void Repaint();

    // The widget behind the control (null once Qt has deleted it with its parent).
    QWidget* Widget() const { return m_widget; }
    QWidget* ContainerWidget() const override { return m_widget; }

protected:
    // Takes ownership of the widget, sized to the control's default size.
    TControl(TComponent* owner, QWidget* widget, float defaultWidth, float defaultHeight);

private:
    void applyGeometry();

    QPointer<QWidget> m_widget;
    TFmxObject* m_parent = nullptr;
    float m_x = 0, m_y = 0, m_width = 0, m_height = 0;
    bool m_enabled = true;
    bool m_visible = true;
    int m_tabOrder = -1;
    TStyledSettings m_styledSettings = kAllStyledSettings;
    UnicodeString m_styleLookup;
};

// A control with a text of its own.
class TTextControl : public TControl {
public:
    void SetText(const UnicodeString& text);
    const UnicodeString& GetText() const { return m_text; }

protected:
    using TControl::TControl;
    // Shows the text in the widget.
    virtual void applyText() = 0;

private:
    UnicodeString m_text;
};
