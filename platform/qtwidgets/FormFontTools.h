// The forms place their widgets at fixed sizes, made for a narrow system font. Where the
// platform's default font is wider, a form takes a smaller pixel size of the same font, the
// largest at which its fixed texts show whole; where the default fits, nothing changes.
#pragma once

#include <QFont>
#include <QString>

#include <vector>

class QWidget;

class FormFontTools {
public:
    // Below this pixel size a smaller font is no longer worth its texts shown whole.
    static constexpr int kSmallestPixelSize = 9;

    // A text that must show whole in a box of width x height pixels (height 0: any height).
    struct TextBox {
        QString text;
        int width = 0;
        int height = 0;
    };

    static bool fits(const QFont& font, const std::vector<TextBox>& boxes);

    // `font` when every box fits it; otherwise `font` at the largest pixel size below its own,
    // down to `smallestPixelSize`, at which every box fits; `font` unchanged when none does.
    static QFont fittingFont(const QFont& font, const std::vector<TextBox>& boxes, int smallestPixelSize);

    // The room a widget gives a text, at the widget's font: a label its contents; a button, a
    // group box title and a combo box item what the style's indicator, frame and margins leave.
    static TextBox boxFor(const QWidget* widget, const QString& text);

    // Whether the widget shows its own text whole at its font (a label that wraps may take more
    // lines where its height has room for them). A group box also keeps its children clear of
    // its title and frame. True for a widget without a text.
    static bool showsWhole(const QWidget* widget);
};
