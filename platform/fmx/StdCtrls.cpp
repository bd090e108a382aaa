#include "platform/fmx/StdCtrls.h"

#include "platform/fmx/Forms.h"

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegion>
#include <QStyle>

#include <algorithm>
#include <vector>

namespace {

// A radio button that a click checks but never clears; exclusion is the control's business.
class FmxRadioWidget : public QRadioButton {
public:
    FmxRadioWidget()
    {
        setAutoExclusive(false);
    }

protected:
    void nextCheckState() override { setChecked(true); }
};

// A group box drawn as FMX draws one: the title sits on the frame's top line, which runs through
// the middle of the title and leaves a gap for it, and the children (placed from the box's
// top-left corner) have the box's area below the title. Qt's own styles may draw the title
// above the frame instead, over the first row of children.
class FmxGroupBoxWidget : public QGroupBox {
public:
    static constexpr int kTitleInset = 8;  // from the left edge to the title
    static constexpr int kTitleGap = 2;    // between the title and the line on either side

    FmxGroupBoxWidget() { applyMargins(); }

    QSize minimumSizeHint() const override
    {
        return QSize(2 * kTitleInset + fontMetrics().horizontalAdvance(title()), fontMetrics().height());
    }

protected:
    bool event(QEvent* event) override
    {
        const bool handled = QGroupBox::event(event);
        // The style sets its own margins whenever the title, the font or the style change.
        if (event->type() == QEvent::ContentsRectChange)
            applyMargins();
        return handled;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QFontMetrics metrics = fontMetrics();
        const int textWidth = metrics.horizontalAdvance(title());
        QRegion frameArea(rect());
        if (!title().isEmpty())
            frameArea -= QRegion(kTitleInset - kTitleGap, 0, textWidth + 2 * kTitleGap, metrics.height());
        painter.setClipRegion(frameArea);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(rect().adjusted(0, metrics.height() / 2, -1, -1));
        painter.setClipping(false);
        style()->drawItemText(&painter, QRect(kTitleInset, 0, textWidth, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                              palette(), isEnabled(), title(), QPalette::WindowText);
    }

private:
    // The children's area: below the title, inside the frame's line.
    void applyMargins() { setContentsMargins(1, fontMetrics().height(), 1, 1); }
};

// Every radio button alive, for the group exclusion (user-interface thread only).
std::vector<TRadioButton*>& radioButtons()
{
    static std::vector<TRadioButton*> all;
    return all;
}

} // namespace

TLabel::TLabel(TComponent* owner) : TTextControl(owner, new QLabel, 120, 17)
{
    label()->setWordWrap(true);
    label()->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

QLabel* TLabel::label() const
{
    return static_cast<QLabel*>(Widget());
}

void TLabel::applyText()
{
    if (label())
        label()->setText(GetText().toQString());
}

TButton::TButton(TComponent* owner) : TTextControl(owner, new QPushButton, 80, 22)
{
    QObject::connect(button(), &QPushButton::clicked, button(), [this] { OnClick(this); });
}

QPushButton* TButton::button() const
{
    return static_cast<QPushButton*>(Widget());
}

void TButton::applyText()
{
    if (button())
        button()->setText(GetText().toQString());
}

void TButton::UserClick()
{
    if (button())
        button()->click();
}

TRadioButton::TRadioButton(TComponent* owner) : TTextControl(owner, new FmxRadioWidget, 120, 19)
{
    radioButtons().push_back(this);
    QObject::connect(radio(), &QRadioButton::toggled, radio(), [this](bool checked) {
        if (checked)
            uncheckGroupMates();
    });
    QObject::connect(radio(), &QRadioButton::clicked, radio(), [this] { OnClick(this); });
}

TRadioButton::~TRadioButton()
{
    auto& all = radioButtons();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

QRadioButton* TRadioButton::radio() const
{
    return static_cast<QRadioButton*>(Widget());
}

void TRadioButton::applyText()
{
    if (radio())
        radio()->setText(GetText().toQString());
}

void TRadioButton::SetIsChecked(bool checked)
{
    if (radio())
        radio()->setChecked(checked);
}

bool TRadioButton::GetIsChecked() const
{
    return radio() && radio()->isChecked();
}

void TRadioButton::UserClick()
{
    if (radio())
        radio()->click();
}

const TObject* TRadioButton::root() const
{
    const TFmxObject* object = GetParent();
    while (object) {
        if (dynamic_cast<const TCommonCustomForm*>(object))
            return object;
        const TControl* control = dynamic_cast<const TControl*>(object);
        if (!control)
            return object;
        object = control->GetParent();
    }
    return nullptr;
}

void TRadioButton::uncheckGroupMates()
{
    const TObject* myRoot = root();
    // Copy: clearing a mate runs its own toggled handler.
    const std::vector<TRadioButton*> all = radioButtons();
    for (TRadioButton* other : all) {
        if (other != this && other->root() == myRoot && other->m_groupName == m_groupName)
            other->SetIsChecked(false);
    }
}

TGroupBox::TGroupBox(TComponent* owner) : TTextControl(owner, new FmxGroupBoxWidget, 120, 100) {}

QGroupBox* TGroupBox::groupBox() const
{
    return static_cast<QGroupBox*>(Widget());
}

void TGroupBox::applyText()
{
    if (groupBox())
        groupBox()->setTitle(GetText().toQString());
}
