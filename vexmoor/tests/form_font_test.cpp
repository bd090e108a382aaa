// The form's font: the default where it fits the fixed geometry, else a smaller pixel size of it.
#include "vexmoor/tests/WindowTestSupport.h"
#include "vexmoor/window/FormFontTools.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

namespace {

using TextBox = FormFontTools::TextBox;

QFont pixelFont(int pixelSize)
{
    // Starts from the application's font, so that only the size differs between the fonts compared
    // here.
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    return font;
}

int width(const QFont& font, const QString& text) { return QFontMetrics(font).horizontalAdvance(text); }

TEST(FormFontToolsTest, AFontThatFitsStaysAsItIs)
{
    const QFont font = pixelFont(14);
    const QString text = "Usb Transfer Mode";
    // The box is exactly as wide and as high as the text, which pins the limit as inclusive: an
    // equal size still fits.
    const std::vector<TextBox> boxes = {{text, width(font, text), QFontMetrics(font).height()}};
    EXPECT_TRUE(FormFontTools::fits(font, boxes));
    EXPECT_EQ(FormFontTools::fittingFont(font, boxes, 9), font);
}

TEST(FormFontToolsTest, ATooWideFontShrinksToTheLargestSizeThatFits)
{
    const QFont font = pixelFont(17);
    const QString text = "Isochronous";
    // The width is what 12 pixels need, so 17 is too wide. The height of 0 has to count as no
    // limit, or no size would fit and the font would come back at 17.
    const std::vector<TextBox> boxes = {{text, width(pixelFont(12), text), 0}};
    // Guards the premise: if 17 pixels already fitted, the checks below would say nothing about
    // shrinking.
    ASSERT_FALSE(FormFontTools::fits(font, boxes));

    const QFont fitting = FormFontTools::fittingFont(font, boxes, 9);
    EXPECT_EQ(fitting.family(), font.family());
    const int size = QFontInfo(fitting).pixelSize();
    EXPECT_LT(size, 17);
    EXPECT_TRUE(FormFontTools::fits(fitting, boxes));
    // One pixel more must fail, which proves that the result is the largest fitting size and not
    // just a small one.
    EXPECT_FALSE(FormFontTools::fits(pixelFont(size + 1), boxes));
}

TEST(FormFontToolsTest, HeightsCountToo)
{
    const QFont font = pixelFont(17);
    const int lineHeight = QFontMetrics(pixelFont(11)).height();
    // A width of 1000 leaves the height, that of an 11 pixel font, as the only limit that can
    // force the font down.
    const std::vector<TextBox> boxes = {{"Device List", 1000, lineHeight}};
    const QFont fitting = FormFontTools::fittingFont(font, boxes, 9);
    EXPECT_LE(QFontMetrics(fitting).height(), lineHeight);
    EXPECT_LT(QFontInfo(fitting).pixelSize(), 17);
}

TEST(FormFontToolsTest, WhenNothingFitsTheFontStaysAsItIs)
{
    const QFont font = pixelFont(13);
    // 32 characters in 47 pixels leave less than 1.5 pixels each, so shrinking cannot help. The
    // font must then keep its 13 pixels rather than come back smaller and still cut.
    const std::vector<TextBox> boxes = {{"Frame Rate : 59 fps, Total = 600", 47, 12}};
    EXPECT_EQ(FormFontTools::fittingFont(font, boxes, 9), font);
}

// The window: every fixed text of the form shows whole in the widget the form gives it.
TEST_F(WindowTest, FormTextsFitTheirWidgets)
{
    startWindow();
    // Stops here when the libraries did not start, with the window's own error as the message.
    ASSERT_TRUE(m_window->startError().isEmpty()) << m_window->startError().toStdString();
    EXPECT_EQ(m_window->font().family(), QApplication::font().family());
    // The window may shrink the application's font but not enlarge it.
    EXPECT_LE(QFontInfo(m_window->font()).pixelSize(), QFontInfo(QApplication::font()).pixelSize());

    for (const char* name : {"label", "videoSourceLabel", "videoSourceLabel_2"}) {
        const QLabel* label = m_window->findChild<QLabel*>(name);
        // A fatal check, since the pointer is used right after it.
        ASSERT_NE(label, nullptr) << name;
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << name;
        EXPECT_LE(label->fontMetrics().height(), label->height()) << name;
    }
    for (const char* name : {"bulkRadioButton", "isochronousRadioButton"}) {
        const QRadioButton* button = m_window->findChild<QRadioButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        // The size hint includes the round indicator and its gap, which the text's width alone
        // would miss.
        EXPECT_LE(button->sizeHint().width(), button->width()) << name;
    }
    for (const char* name : {"videoGroupBox", "usbTransferModeGroupBox"}) {
        const QGroupBox* box = m_window->findChild<QGroupBox*>(name);
        ASSERT_NE(box, nullptr) << name;
        // The minimum size hint takes in the title, so a title wider than its frame fails here.
        EXPECT_LE(box->minimumSizeHint().width(), box->width()) << name;
    }
    const QWidget* column = m_window->findChild<QWidget*>("layoutWidget");
    ASSERT_NE(column, nullptr);
    // These texts depend on the device's state, so samples are measured in the window's font
    // instead of reading the labels.
    const QFontMetrics metrics(m_window->font());
    for (const char* text : {"Signal Lock, HDCP : OFF", "29.97fps, interlace", "Device Removed"})
        EXPECT_LE(metrics.horizontalAdvance(text), column->width()) << text;
    EXPECT_LE(metrics.horizontalAdvance("Edid Series = 1A0000003CXYZ : 1, A__18/01/01:00/01/00_XYZ"),
              m_window->findChild<QLabel*>("seriesNoLabel")->width());
}

}  // namespace
