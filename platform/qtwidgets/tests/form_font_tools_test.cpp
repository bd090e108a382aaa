// A form's font: the default where it fits the fixed geometry, else a smaller pixel size of it;
// whether a widget shows its text whole.
#include "platform/qtwidgets/FormFontTools.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>

#include <cstdlib>
#include <memory>

namespace {

// One offscreen application for the test program.
class QtEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "platform_qtwidgets_tests";
        static char* argv[] = {name, nullptr};
        m_application = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_application.reset(); }

private:
    std::unique_ptr<QApplication> m_application;
};
testing::Environment* const kQtEnvironment = testing::AddGlobalTestEnvironment(new QtEnvironment);

using TextBox = FormFontTools::TextBox;

QFont pixelFont(int pixelSize)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    return font;
}

int width(const QFont& font, const QString& text) { return QFontMetrics(font).horizontalAdvance(text); }

TEST(FormFontToolsTest, AFontThatFitsStaysAsItIs)
{
    const QFont font = pixelFont(14);
    const QString text = "Usb Transfer Mode";
    const std::vector<TextBox> boxes = {{text, width(font, text), QFontMetrics(font).height()}};
    EXPECT_TRUE(FormFontTools::fits(font, boxes));
    EXPECT_EQ(FormFontTools::fittingFont(font, boxes, 9), font);
}

TEST(FormFontToolsTest, ATooWideFontShrinksToTheLargestSizeThatFits)
{
    const QFont font = pixelFont(17);
    const QString text = "Isochronous";
    const std::vector<TextBox> boxes = {{text, width(pixelFont(12), text), 0}};
    ASSERT_FALSE(FormFontTools::fits(font, boxes));

    const QFont fitting = FormFontTools::fittingFont(font, boxes, 9);
    EXPECT_EQ(fitting.family(), font.family());
    const int size = QFontInfo(fitting).pixelSize();
    EXPECT_LT(size, 17);
    EXPECT_TRUE(FormFontTools::fits(fitting, boxes));
    EXPECT_FALSE(FormFontTools::fits(pixelFont(size + 1), boxes));
}

TEST(FormFontToolsTest, HeightsCountToo)
{
    const QFont font = pixelFont(17);
    const int lineHeight = QFontMetrics(pixelFont(11)).height();
    const std::vector<TextBox> boxes = {{"Device List", 1000, lineHeight}};
    const QFont fitting = FormFontTools::fittingFont(font, boxes, 9);
    EXPECT_LE(QFontMetrics(fitting).height(), lineHeight);
    EXPECT_LT(QFontInfo(fitting).pixelSize(), 17);
}

TEST(FormFontToolsTest, WhenNothingFitsTheFontStaysAsItIs)
{
    const QFont font = pixelFont(13);
    const std::vector<TextBox> boxes = {{"Frame Rate : 59 fps, Total = 600", 47, 12}};
    EXPECT_EQ(FormFontTools::fittingFont(font, boxes, 9), font);
}

TEST(FormFontToolsTest, AWidgetShowsItsTextWholeOnlyWhereItHasTheRoom)
{
    const QFont font = pixelFont(12);
    const QFontMetrics metrics(font);
    const QString text = "Edid Series = 0000F3A21C000 : 0, 0__18/07/04:19/12/28_000";
    const int oneLine = metrics.height();
    const int wide = metrics.horizontalAdvance(text);
    struct Case {
        const char* what;
        int width, height;
        bool wordWrap;
        bool whole;
    } cases[] = {
        {"room for the line", wide, oneLine, false, true},
        {"a pixel too narrow", wide - 1, oneLine, false, false},
        {"a pixel too low", wide, oneLine - 1, false, false},
        {"wrapped into a second line it has no room for", wide * 2 / 3, oneLine, true, false},
        {"wrapped into a second line it has room for", wide * 2 / 3, 2 * oneLine + 2, true, true},
    };
    for (const Case& c : cases) {
        QLabel label(text);
        label.setFont(font);
        label.setWordWrap(c.wordWrap);
        label.resize(c.width, c.height);
        EXPECT_EQ(FormFontTools::showsWhole(&label), c.whole) << c.what;
    }
    QLabel empty;
    empty.resize(1, 1);
    EXPECT_TRUE(FormFontTools::showsWhole(&empty));
}

TEST(FormFontToolsTest, AGroupBoxKeepsItsChildrenClearOfItsTitleAndFrame)
{
    QGroupBox box("Video/Audio Input Message");
    box.setFont(pixelFont(12));
    box.resize(409, 121);
    QLabel caption("Video Source", &box);
    caption.setFont(box.font());
    caption.setGeometry(16, box.contentsRect().top(), 100, 17);
    EXPECT_TRUE(FormFontTools::showsWhole(&box));
    caption.move(16, box.contentsRect().top() - 1);
    EXPECT_FALSE(FormFontTools::showsWhole(&box)) << "on the frame";
    caption.hide();
    EXPECT_TRUE(FormFontTools::showsWhole(&box)) << "hidden";
    box.resize(box.minimumSizeHint().width() - 1, 121);
    EXPECT_FALSE(FormFontTools::showsWhole(&box)) << "a title too wide";
}

}  // namespace
