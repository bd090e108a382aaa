// The window's font: every fixed text of the form shows whole in the widget the form gives it.
#include "platform/qtwidgets/FormFontTools.h"
#include "vexmoor/tests/WindowTestSupport.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

namespace {

// Measures the widgets of a started window, in the font and geometry it really uses. Texts that
// depend on a device are covered by sample strings, so no device has to be plugged in.
TEST_F(WindowTest, FormTextsFitTheirWidgets)
{
    startWindow();
    ASSERT_TRUE(m_window->startError().isEmpty()) << m_window->startError().toStdString();
    EXPECT_EQ(m_window->font().family(), QApplication::font().family());
    // Equal when the default font already fits, smaller when it had to shrink.
    EXPECT_LE(QFontInfo(m_window->font()).pixelSize(), QFontInfo(QApplication::font()).pixelSize());

    for (const char* name : {"label", "videoSourceLabel", "videoSourceLabel_2"}) {
        const QLabel* label = m_window->findChild<QLabel*>(name);
        ASSERT_NE(label, nullptr) << name;
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << name;
        EXPECT_LE(label->fontMetrics().height(), label->height()) << name;
    }
    for (const char* name : {"bulkRadioButton", "isochronousRadioButton"}) {
        const QRadioButton* button = m_window->findChild<QRadioButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        // Compares the whole button, indicator included, not just its text.
        EXPECT_LE(button->sizeHint().width(), button->width()) << name;
    }
    for (const char* name : {"videoGroupBox", "usbTransferModeGroupBox"}) {
        const QGroupBox* box = m_window->findChild<QGroupBox*>(name);
        ASSERT_NE(box, nullptr) << name;
        EXPECT_LE(box->minimumSizeHint().width(), box->width()) << name;
    }
    // The statistics line takes what a day's run writes into it.
    QLabel* statistics = m_window->findChild<QLabel*>("frameMsgLabel");
    ASSERT_NE(statistics, nullptr);
    // The numbers agree with each other: 86400 seconds at 59.94 frames make 5178816 frames. A
    // day's count has seven digits, so the line is much longer than it is shortly after a start.
    statistics->setText("Frame Rate : 59 fps, Total = 5178816, Duration = 86400.00 Sec, Avg = 59.940 fps");
    EXPECT_TRUE(FormFontTools::showsWhole(statistics));
    // showsWhole() asks about the text within the label; these two checks add that the label
    // itself does not reach past the window's edges.
    EXPECT_LE(statistics->geometry().right(), m_window->width());
    EXPECT_LE(statistics->geometry().bottom(), m_window->height());
    const QWidget* column = m_window->findChild<QWidget*>("layoutWidget");
    ASSERT_NE(column, nullptr);
    const QFontMetrics metrics(m_window->font());
    // Sample status texts, all held to the width of the one column.
    for (const char* text : {"Signal Lock, HDCP : OFF", "29.97fps, interlace", "Device Removed"})
        EXPECT_LE(metrics.horizontalAdvance(text), column->width()) << text;
    // A long sample with series number and date, measured against its own label rather than the
    // column.
    EXPECT_LE(metrics.horizontalAdvance("Edid Series = 1A0000003CXYZ : 1, A__18/01/01:00/01/00_XYZ"),
              m_window->findChild<QLabel*>("seriesNoLabel")->width());
}

}  // namespace
