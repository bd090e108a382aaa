// The form places its widgets at fixed sizes, made for a narrow system font. Where the
// platform's default font is wider, the dialog takes a smaller pixel size of the same font, the
// largest at which the form's texts show whole; where the default fits, nothing changes.
#pragma once

#include <QFont>
#include <QString>

#include <vector>

class FormFontTools {
public:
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
};
