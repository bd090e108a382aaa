#include "vexmoor/window/FormFontTools.h"

#include <QFontInfo>
#include <QFontMetrics>

// An empty list fits. A negative width, possible when a widget is narrower than its own overhead,
// fails even for an empty text.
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
    // QFontInfo gives the pixel size in use even for a font set in points, whose own pixelSize()
    // is -1. From 13 with a limit of 9 the loop tries 12, 11, 10 and 9, so the first hit is the
    // largest. The boxes are not measured again for the smaller fonts.
    for (int pixelSize = QFontInfo(font).pixelSize() - 1; pixelSize >= smallestPixelSize; --pixelSize) {
        QFont smaller = font;
        smaller.setPixelSize(pixelSize);
        if (fits(smaller, boxes))
            return smaller;
    }
    return font;
}
