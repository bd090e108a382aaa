/*
 * Keeps each control's position, size and flags in its own fields and pushes them to the Qt widget
 * while that exists. The setters therefore work without a widget, and SetParent applies the stored
 * values again after the widget has moved.
 */
#include "platform/fmx/Control.h"

#include <QVariant>
#include <QWidget>

#include <cmath>

namespace {
// Rounds to the nearest pixel, halves away from zero: 10.5 gives 11 and 10.4 gives 10.
int toPixels(float value)
{
    return static_cast<int>(std::lround(value));
}
} // namespace

TControl::TControl(TComponent* owner, QWidget* widget, float defaultWidth, float defaultHeight)
    : TFmxObject(owner), m_widget(widget), m_width(defaultWidth), m_height(defaultHeight)
{
    applyGeometry();
}

TControl::~TControl()
{
    // A widget that Qt deleted with its parent has cleared the pointer already.
    delete m_widget.data();
}

void TControl::SetParent(TFmxObject* parent)
{
    m_parent = parent;
    if (!m_widget)
        return;
    QWidget* container = parent ? parent->ContainerWidget() : nullptr;
    m_widget->setParent(container);
    // Qt's setParent moves the widget to (0, 0) and hides it, so the stored place and visibility
    // are applied again.
    applyGeometry();
    // A child widget added to a parent that already shows must be shown itself.
    if (container)
        m_widget->setVisible(m_visible);
}

void TControl::SetPosition(float x, float y)
{
    m_x = x;
    m_y = y;
    applyGeometry();
}

void TControl::SetSize(float width, float height)
{
    m_width = width;
    m_height = height;
    applyGeometry();
}

void TControl::SetBounds(float x, float y, float width, float height)
{
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
    applyGeometry();
}

void TControl::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    if (m_widget)
        m_widget->setEnabled(enabled);
}

void TControl::SetVisible(bool visible)
{
    m_visible = visible;
    // Showing a widget without a parent would open it as a window of its own, so the flag is only
    // kept until SetParent uses it.
    if (m_widget && m_widget->parentWidget())
        m_widget->setVisible(visible);
}

void TControl::SetTabOrder(int order)
{
    m_tabOrder = order;
    if (m_widget)
        m_widget->setProperty("fmxTabOrder", order);
}

void TControl::Repaint()
{
    if (m_widget)
        m_widget->update();
}

void TControl::applyGeometry()
{
    if (m_widget)
        m_widget->setGeometry(toPixels(m_x), toPixels(m_y), toPixels(m_width), toPixels(m_height));
}

void TTextControl::SetText(const UnicodeString& text)
{
    m_text = text;
    applyText();
}
