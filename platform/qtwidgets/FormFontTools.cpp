#include "platform/qtwidgets/FormFontTools.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionComboBox>

bool FormFontTools::fits(const QFont& font, const std::vector<TextBox>& boxes)
{
    const QFontMetrics metrics(font);
    for (const TextBox& box : boxes) {
        if (metrics.horizontalAdvance(box.text) > box.width)
            return false;
        if (box.height > 0 && metrics.height() > box.height)
            return false;
    }
    return true;
}

QFont FormFontTools::fittingFont(const QFont& font, const std::vector<TextBox>& boxes, int smallestPixelSize)
{
    if (fits(font, boxes))
        return font;
    for (int pixelSize = QFontInfo(font).pixelSize() - 1; pixelSize >= smallestPixelSize; --pixelSize) {
        QFont smaller = font;
        smaller.setPixelSize(pixelSize);
        if (fits(smaller, boxes))
            return smaller;
    }
    return font;
}

FormFontTools::TextBox FormFontTools::boxFor(const QWidget* widget, const QString& text)
{
    const QFontMetrics metrics = widget->fontMetrics();
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        const int margin = label->margin();
        const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
        return {text, room.width(), room.height()};
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        const int overhead = button->sizeHint().width() - metrics.horizontalAdvance(button->text());
        return {text, button->width() - overhead, button->height()};
    }
    if (const auto* box = qobject_cast<const QGroupBox*>(widget)) {
        const int overhead = box->minimumSizeHint().width() - metrics.horizontalAdvance(box->title());
        return {text, box->width() - overhead, 0};
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        const QSize empty(0, metrics.height());
        const QSize overhead = combo->style()->sizeFromContents(QStyle::CT_ComboBox, &option, empty, combo) - empty;
        return {text, combo->width() - overhead.width(), combo->height() - overhead.height()};
    }
    return {text, widget->width(), widget->height()};
}

bool FormFontTools::showsWhole(const QWidget* widget)
{
    const QFont& font = widget->font();
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        if (label->text().isEmpty())
            return true;
        const TextBox box = boxFor(label, label->text());
        if (!label->wordWrap())
            return fits(font, {box});
        const QRect needed = widget->fontMetrics().boundingRect(QRect(0, 0, box.width, 0x10000),
                                                               Qt::TextWordWrap | label->alignment(), label->text());
        return needed.width() <= box.width && needed.height() <= box.height;
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return fits(font, {boxFor(button, button->text())});
    if (const auto* combo = qobject_cast<const QComboBox*>(widget))
        return fits(font, {boxFor(combo, combo->currentText())});
    if (const auto* box = qobject_cast<const QGroupBox*>(widget)) {
        if (!fits(font, {boxFor(box, box->title())}))
            return false;
        const int contentsTop = box->contentsRect().top();
        for (const QWidget* child : box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!child->isHidden() && child->geometry().top() < contentsTop)
                return false;
        }
    }
    return true;
}
