// The FMX classes over Qt: ownership, events (attached, detached, raised only by the user),
// radio groups, combo box items, forms with their create, close-query and key events, timer.
#include "platform/fmx/Fmx.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <cwctype>
#include <memory>
#include <vector>

namespace {

// Windows without a display unless the caller chose a platform.
const bool kOffscreen = (setenv("QT_QPA_PLATFORM", "offscreen", 0), true);

// Tears the Qt application down before the test program exits, as FmxRun does for a program.
class FmxEnvironment : public testing::Environment {
public:
    void TearDown() override { Application->Shutdown(); }
};
// Registered while the program's globals are initialised, before any test runs. GoogleTest takes
// ownership of the environment and deletes it, so nothing here does.
testing::Environment* const kFmxEnvironment = testing::AddGlobalTestEnvironment(new FmxEnvironment);

// Counts the events it receives and remembers their senders.
class Recorder : public TObject {
public:
    void notify(TObject* sender)
    {
        senders.push_back(sender);
    }
    void other(TObject*) {}
    std::vector<TObject*> senders;
};

// An object without events whose address is what matters: the combo box test attaches two of them
// to items and looks them up again by pointer.
class Tagged : public TObject {
public:
    explicit Tagged(int id) : id(id) {}
    int id;
};

// A component that reports its deletion.
class Probe : public TComponent {
public:
    Probe(TComponent* owner, std::vector<int>& log, int id) : TComponent(owner), m_log(log), m_id(id) {}
    ~Probe() override { m_log.push_back(m_id); }

private:
    // A reference, so the log has to outlive every probe that writes to it from its destructor.
    std::vector<int>& m_log;
    int m_id;
};

// Gives each test a new form with no owner. The tests create their controls with new and name the
// form as owner, so deleting the form deletes them and no test does it itself.
class FmxTest : public testing::Test {
protected:
    // Runs once before the first test of the suite, as the application has to exist before any
    // widget is made. The TTimer constructor calls Initialize too, so repeated calls are part of
    // normal use.
    static void SetUpTestSuite() { Application->Initialize(); }

    void SetUp() override { form = std::make_unique<TForm>(nullptr); }

    std::unique_ptr<TForm> form;
    Recorder recorder;
};

TEST(FmxClosure, AttachesDetachesAndCompares)
{
    Recorder a;
    Recorder b;
    TNotifyEvent event;
    EXPECT_FALSE(event);
    event(nullptr);  // detached: nothing happens

    event = TNotifyEvent(&a, &Recorder::notify);
    ASSERT_TRUE(event);
    event(&b);
    ASSERT_EQ(a.senders.size(), 1u);
    EXPECT_EQ(a.senders[0], &b);

    // Two closures are equal when both the object and the method match; the next two checks change
    // one of them at a time.
    EXPECT_EQ(event, TNotifyEvent(&a, &Recorder::notify));
    EXPECT_NE(event, TNotifyEvent(&b, &Recorder::notify));
    EXPECT_NE(event, TNotifyEvent(&a, &Recorder::other));

    event = nullptr;
    EXPECT_FALSE(event);
    EXPECT_EQ(event, nullptr);
    event(&b);
    EXPECT_EQ(a.senders.size(), 1u);
}

TEST(FmxComponent, OwnerDeletesItsComponentsLastFirst)
{
    std::vector<int> log;
    auto* owner = new Probe(nullptr, log, 0);
    new Probe(owner, log, 1);
    auto* second = new Probe(owner, log, 2);
    new Probe(owner, log, 3);
    ASSERT_EQ(owner->ComponentCount(), 3);

    delete second;  // leaves its owner
    EXPECT_EQ(owner->ComponentCount(), 2);
    delete owner;
    // Deleting the second probe logs 2. For the owner, its own destructor body runs before that of
    // its TComponent base, so 0 comes next; the base then deletes what is left from the last to
    // the first, 3 and then 1.
    EXPECT_EQ(log, (std::vector<int>{2, 0, 3, 1}));
}

TEST_F(FmxTest, ControlsSitInTheirParentsCoordinates)
{
    auto* group = new TGroupBox(form.get());
    group->SetParent(form.get());
    group->SetBounds(16, 56, 409, 121);
    group->SetText("Video/Audio Input Message");
    // Owner and parent differ on purpose: the form owns the label and ends its life, while the
    // group box is the parent that its position counts from.
    auto* label = new TLabel(form.get());
    label->SetParent(group);
    label->SetPosition(176, 19);
    label->SetText("Device Name");

    EXPECT_EQ(group->Widget()->parentWidget(), form->Widget());
    EXPECT_EQ(label->Widget()->parentWidget(), group->Widget());
    // The position stays relative to the group box at (16, 56); counted from the form it would be
    // (192, 75).
    EXPECT_EQ(label->Widget()->geometry(), QRect(176, 19, 120, 17));  // the default size
    EXPECT_EQ(static_cast<QGroupBox*>(group->Widget())->title(), QString("Video/Audio Input Message"));
    EXPECT_EQ(static_cast<QLabel*>(label->Widget())->text(), QString("Device Name"));
    EXPECT_EQ(label->GetText(), UnicodeString("Device Name"));

    form->SetClientWidth(599);
    form->SetClientHeight(226);
    // Qt reports a widget as visible only when its window is shown as well, so the form has to be
    // shown before the label is checked.
    form->Show();
    EXPECT_TRUE(label->Widget()->isVisible());
    label->SetVisible(false);
    EXPECT_FALSE(label->Widget()->isVisible());
    EXPECT_EQ(form->Widget()->size(), QSize(599, 226));
}

TEST_F(FmxTest, AGroupBoxHasItsTitleOnTheFrameAndItsChildrenBelowTheTitle)
{
    auto* group = new TGroupBox(form.get());
    group->SetParent(form.get());
    group->SetBounds(16, 56, 409, 121);
    group->SetText("Video/Audio Input Message");
    QWidget* box = group->Widget();
    // The children's area starts below the title line, whatever the style would give it, also
    // after the font changes; the title needs its text's width and an inset on either side.
    for (int pixelSize : {17, 11}) {
        // The font is set on the form's widget and reaches the box by Qt's inheritance, so this
        // covers a change that comes from a parent. The expected sizes are measured with the font
        // the box really ends up with.
        QFont font = box->font();
        font.setPixelSize(pixelSize);
        form->Widget()->setFont(font);
        const QFontMetrics metrics(box->font());
        EXPECT_EQ(box->contentsRect().top(), metrics.height()) << pixelSize;
        // The 16 pixels are both insets together, on top of the width of the title text.
        EXPECT_EQ(box->minimumSizeHint().width(), metrics.horizontalAdvance("Video/Audio Input Message") + 16)
            << pixelSize;
    }
    // A new title of another width must leave the children's area one text line below the top.
    group->SetText("USB Transfer Mode");
    EXPECT_EQ(box->contentsRect().top(), box->fontMetrics().height());
}

TEST_F(FmxTest, ComboBoxItemsCarryTheirObjects)
{
    auto* box = new TComboBox(form.get());
    box->SetParent(form.get());
    Tagged first(1), second(2);
    box->Items->AddObject("HDMI", &first);
    box->Items->AddObject("SDI", &second);

    ASSERT_EQ(box->Count(), 2);
    EXPECT_EQ(box->GetItemIndex(), -1);  // adding makes nothing current
    EXPECT_EQ(box->Items->Strings(1), UnicodeString("SDI"));
    EXPECT_EQ(box->Items->Objects(1), &second);
    // Index 2 is one past the last item and gives null instead of failing.
    EXPECT_EQ(box->Items->Objects(2), nullptr);
    EXPECT_EQ(box->Items->IndexOfObject(&second), 1);
    EXPECT_EQ(box->Items->IndexOf("HDMI"), 0);

    box->SetItemIndex(1);
    EXPECT_EQ(box->GetItemIndex(), 1);
    // An index outside the list clears the choice: with two items, 7 leaves -1 and not the earlier
    // 1.
    box->SetItemIndex(7);
    EXPECT_EQ(box->GetItemIndex(), -1);

    box->Clear();
    EXPECT_EQ(box->Count(), 0);
    EXPECT_EQ(box->GetItemIndex(), -1);
    // The item list and the Qt widget have to stay in step, so the widget's own count is checked
    // too.
    EXPECT_EQ(static_cast<QComboBox*>(box->Widget())->count(), 0);
}

TEST_F(FmxTest, ComboBoxRaisesOnChangeOnlyForTheUsersChoice)
{
    auto* box = new TComboBox(form.get());
    box->SetParent(form.get());
    box->OnChange = TNotifyEvent(&recorder, &Recorder::notify);

    // The handler is attached before the list is filled, so adding, selecting and clearing all get
    // their chance to raise an event by mistake.
    box->Items->Add("a");
    box->Items->Add("b");
    box->Items->Add("c");
    box->SetItemIndex(0);
    box->Clear();
    box->Items->Add("a");
    box->Items->Add("b");
    EXPECT_TRUE(recorder.senders.empty()) << "programmatic changes raise no event";

    // After the refill nothing is current, so choosing 1 is a change from -1 and raises one event.
    // Choosing 1 again changes nothing, and 5 is outside the two items.
    box->UserSelect(1);
    ASSERT_EQ(recorder.senders.size(), 1u);
    EXPECT_EQ(recorder.senders[0], box);
    EXPECT_EQ(box->GetItemIndex(), 1);
    box->UserSelect(1);  // no change
    box->UserSelect(5);  // outside the list
    EXPECT_EQ(recorder.senders.size(), 1u);

    // Detached while the program refills the list, then attached again.
    box->OnChange = nullptr;
    box->UserSelect(0);
    EXPECT_EQ(recorder.senders.size(), 1u);
    box->OnChange = TNotifyEvent(&recorder, &Recorder::notify);
    // This raises an event only because the choice made while detached did move the box to 0;
    // otherwise 1 would still be current and nothing would change.
    box->UserSelect(1);
    EXPECT_EQ(recorder.senders.size(), 2u);

    // The user's own input through Qt.
    auto* widget = static_cast<QComboBox*>(box->Widget());
    // Going straight to the Qt widget passes by SetItemIndex, so the change from 1 to 0 counts as
    // the user's and reaches OnChange.
    widget->setCurrentIndex(0);
    EXPECT_EQ(recorder.senders.size(), 3u);
}

TEST_F(FmxTest, RadioButtonsOfOneGroupExcludeEachOther)
{
    auto* groupBox = new TGroupBox(form.get());
    groupBox->SetParent(form.get());
    auto* bulk = new TRadioButton(form.get());
    bulk->SetParent(groupBox);
    auto* iso = new TRadioButton(form.get());
    iso->SetParent(groupBox);
    auto* elsewhere = new TRadioButton(form.get());  // same group name, other parent, same form
    elsewhere->SetParent(form.get());
    auto* otherGroup = new TRadioButton(form.get());
    otherGroup->SetParent(form.get());
    // The group is made by name within one form. Qt's own exclusion works among buttons with the
    // same parent, which would miss the pair of iso and elsewhere and wrongly join elsewhere with
    // otherGroup.
    for (TRadioButton* b : {bulk, iso, elsewhere})
        b->SetGroupName("3");
    otherGroup->SetGroupName("other");
    TForm otherForm(nullptr);
    auto* otherFormButton = new TRadioButton(&otherForm);
    otherFormButton->SetParent(&otherForm);
    otherFormButton->SetGroupName("3");

    // The two buttons outside the group are checked first, so that any later check that reached
    // too far would clear them and show at the end.
    otherGroup->SetIsChecked(true);
    otherFormButton->SetIsChecked(true);
    bulk->SetIsChecked(true);
    iso->SetIsChecked(true);
    EXPECT_FALSE(bulk->GetIsChecked());
    EXPECT_TRUE(iso->GetIsChecked());
    elsewhere->SetIsChecked(true);
    EXPECT_FALSE(iso->GetIsChecked());
    EXPECT_TRUE(otherGroup->GetIsChecked());
    EXPECT_TRUE(otherFormButton->GetIsChecked());
}

TEST_F(FmxTest, RadioButtonRaisesOnClickOnlyForTheUsersClick)
{
    auto* bulk = new TRadioButton(form.get());
    bulk->SetParent(form.get());
    auto* iso = new TRadioButton(form.get());
    iso->SetParent(form.get());
    bulk->SetGroupName("3");
    iso->SetGroupName("3");

    // No handler yet: a click only checks the button.
    bulk->UserClick();
    EXPECT_TRUE(bulk->GetIsChecked());

    bulk->OnClick = TNotifyEvent(&recorder, &Recorder::notify);
    iso->OnClick = TNotifyEvent(&recorder, &Recorder::notify);
    // Each call checks one button and clears the other, so this covers both changes of state made
    // by the program; neither may raise OnClick.
    iso->SetIsChecked(true);
    bulk->SetIsChecked(true);
    EXPECT_TRUE(recorder.senders.empty());

    iso->UserClick();
    // Exactly one event: the click on iso also clears bulk, but bulk reports nothing because the
    // user did not click it.
    ASSERT_EQ(recorder.senders.size(), 1u);
    EXPECT_EQ(recorder.senders[0], iso);
    EXPECT_TRUE(iso->GetIsChecked());
    EXPECT_FALSE(bulk->GetIsChecked());

    // Unlike the combo box, which is silent when the choice stays the same, a click on a button
    // that is already checked still raises its event.
    iso->UserClick();  // a click never clears a radio button
    EXPECT_TRUE(iso->GetIsChecked());
    EXPECT_EQ(recorder.senders.size(), 2u);

    form->Show();
    // A real mouse click through Qt. A radio button reacts on its indicator and text, and no text
    // is set here, so the click goes close to the left edge at half height, where the indicator
    // is.
    QTest::mouseClick(bulk->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(6, bulk->Widget()->height() / 2));
    EXPECT_EQ(recorder.senders.size(), 3u);
    EXPECT_TRUE(bulk->GetIsChecked());
}

TEST_F(FmxTest, ButtonClicksAndSwitchingOff)
{
    auto* button = new TButton(form.get());
    button->SetParent(form.get());
    button->SetText("OK");
    button->OnClick = TNotifyEvent(&recorder, &Recorder::notify);

    button->UserClick();
    EXPECT_EQ(recorder.senders.size(), 1u);
    // A disabled button ignores UserClick as it would a real click, so the count stays at 1, and
    // the Qt widget has to be disabled with it.
    button->SetEnabled(false);
    button->UserClick();
    EXPECT_EQ(recorder.senders.size(), 1u);
    EXPECT_FALSE(button->Widget()->isEnabled());
}

// Records key events.
class KeyRecorder : public TObject {
public:
    // One key press, copied when it arrives: the handler gets key and keyChar by reference, so
    // they cannot be kept as they are.
    struct Key {
        unsigned short key;
        wchar_t keyChar;
        TShiftState shift;
    };
    // The modifier keys themselves are left out.
    void keyDown(TObject*, unsigned short& key, wchar_t& keyChar, TShiftState shift)
    {
        // QTest presses the modifiers as keys of their own before the main key, and these reach
        // the form too. Counting them apart keeps the indexes into keys to the main keys.
        if (key == vkShift || key == vkControl)
            ++modifierPresses;
        else
            keys.push_back({key, keyChar, shift});
    }
    int modifierPresses = 0;
    std::vector<Key> keys;
};

TEST_F(FmxTest, KeysOfAnyControlReachTheFormOncePerPress)
{
    KeyRecorder keys;
    form->OnKeyDown = TKeyEvent(&keys, &KeyRecorder::keyDown);
    auto* box = new TComboBox(form.get());
    box->SetParent(form.get());
    auto* label = new TLabel(form.get());
    label->SetParent(form.get());
    form->Show();

    QTest::keyClick(box->Widget(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    // A label does not use keys, so Qt hands the event on to its parent. A form that counted it at
    // both widgets would record this press twice and end above four.
    QTest::keyClick(label->Widget(), Qt::Key_S, Qt::ShiftModifier);
    QTest::keyClick(form->Widget(), Qt::Key_A);
    QTest::keyClick(form->Widget(), Qt::Key_A);

    // One press for the box, one for the label and two for the form itself. The list is read by
    // index below, so a wrong count has to end the test here.
    ASSERT_EQ(keys.keys.size(), 4u);
    EXPECT_EQ(keys.modifierPresses, 3);  // Shift and Ctrl, then Shift
    EXPECT_EQ(keys.keys[0].key, vkS);
    EXPECT_EQ(keys.keys[0].keyChar, 0) << "Ctrl types no character";
    EXPECT_TRUE(keys.keys[0].shift.Contains(ssCtrl));
    EXPECT_TRUE(keys.keys[0].shift.Contains(ssShift));
    EXPECT_EQ(keys.keys[1].key, vkS);
    // Compared in upper case, so the test accepts either "s" or "S" as the character for Shift and
    // S.
    EXPECT_EQ(towupper(keys.keys[1].keyChar), L'S');
    EXPECT_FALSE(keys.keys[1].shift.Contains(ssCtrl));
    EXPECT_EQ(keys.keys[2].key, vkA);
    EXPECT_EQ(keys.keys[2].keyChar, L'a');
    EXPECT_TRUE(keys.keys[3].shift.Empty());

    // Keys of another window are not the form's.
    TForm other(nullptr);
    other.Show();
    QTest::keyClick(other.Widget(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(keys.keys.size(), 4u);
}

// Consumes every key it sees.
class KeyEater : public TObject {
public:
    void keyDown(TObject*, unsigned short& key, wchar_t& keyChar, TShiftState)
    {
        // Both values are references into the form's key handling, so setting them to zero tells
        // the form that the key is used up.
        ++seen;
        key = 0;
        keyChar = 0;
    }
    int seen = 0;
};

TEST_F(FmxTest, AKeyTheFormConsumesNeverReachesTheControl)
{
    auto* box = new TComboBox(form.get());
    box->SetParent(form.get());
    box->Items->Add("alpha");
    box->Items->Add("beta");
    box->SetItemIndex(0);
    box->OnChange = TNotifyEvent(&recorder, &Recorder::notify);
    form->Show();

    // Shows first that an arrow key does work: from item 0, Down moves to 1 and raises one event.
    // Without this step the check below could pass merely because the box ignores arrow keys.
    QTest::keyClick(box->Widget(), Qt::Key_Down);  // the box takes it: the user's choice
    EXPECT_EQ(box->GetItemIndex(), 1);
    EXPECT_EQ(recorder.senders.size(), 1u);

    KeyEater eater;
    form->OnKeyDown = TKeyEvent(&eater, &KeyEater::keyDown);
    // Left alone, Up would go back to item 0 and raise a second event. The handler sees the key
    // once, and both the choice and the event count stay as they were.
    QTest::keyClick(box->Widget(), Qt::Key_Up);
    EXPECT_EQ(eater.seen, 1);
    EXPECT_EQ(box->GetItemIndex(), 1);
    EXPECT_EQ(recorder.senders.size(), 1u);
}

// Answers the close query as told.
class CloseGate : public TObject {
public:
    // The answer goes back through the reference. allow starts as false, so a new gate refuses
    // until a test opens it.
    void closeQuery(TObject*, bool& canClose)
    {
        ++asked;
        canClose = allow;
    }
    bool allow = false;
    int asked = 0;
};

TEST_F(FmxTest, CloseQueryDecidesWhetherTheFormCloses)
{
    CloseGate gate;
    form->OnCloseQuery = TCloseQueryEvent(&gate, &CloseGate::closeQuery);
    form->Show();

    // Closing by the program and closing by the window both have to ask, and ask once each: asked
    // goes 1, 2, 3 over the three attempts, and the form stays visible until the gate allows it.
    form->Close();
    EXPECT_EQ(gate.asked, 1);
    EXPECT_TRUE(form->GetVisible());

    form->Widget()->close();  // the window's own close button
    EXPECT_EQ(gate.asked, 2);
    EXPECT_TRUE(form->GetVisible());

    gate.allow = true;
    form->Widget()->close();
    EXPECT_EQ(gate.asked, 3);
    EXPECT_FALSE(form->GetVisible());
}

TEST_F(FmxTest, TimerTicksFromTheEventLoopWhileEnabled)
{
    auto* timer = new TTimer(form.get());
    EXPECT_TRUE(timer->GetEnabled());
    EXPECT_EQ(timer->GetInterval(), 1000u);
    // The timer is already enabled here, so the new interval takes effect at once through update,
    // with no need to switch it off and on.
    timer->SetInterval(5);
    timer->OnTimer = TNotifyEvent(&recorder, &Recorder::notify);

    // The loop ends after two ticks, which shows that the timer repeats; the ten seconds are just
    // an upper limit for a slow machine. qWait runs the event loop, without which no tick would
    // arrive.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (recorder.senders.size() < 2 && std::chrono::steady_clock::now() < deadline)
        QTest::qWait(5);
    ASSERT_GE(recorder.senders.size(), 2u);
    EXPECT_EQ(recorder.senders[0], timer);

    timer->SetEnabled(false);
    // Lets events that are already waiting run before the count is taken, so a late tick is not
    // mistaken for one raised while disabled.
    Application->ProcessMessages();
    const size_t ticks = recorder.senders.size();
    // Six intervals of 5 ms, long enough for a timer that still ran to show itself.
    QTest::qWait(30);
    EXPECT_EQ(recorder.senders.size(), ticks);

    // A direct call does not look at the enabled flag, so it raises the event on a stopped timer
    // too.
    timer->DoOnTimer();
    EXPECT_EQ(recorder.senders.size(), ticks + 1);
}

// The main form: created by the application, shown by Run, closing it ends the loop.
class MainForm : public TForm {
public:
    explicit MainForm(TComponent* owner) : TForm(owner)
    {
        // Attached in the constructor, so the handler is in place by the time CreateForm raises
        // the create event.
        OnCreate = TNotifyEvent(this, &MainForm::formCreate);
        // The form owns the timer, so deleting the form ends it too.
        closer = new TTimer(this);
        closer->SetInterval(20);
        closer->OnTimer = TNotifyEvent(this, &MainForm::closeNow);
    }
    void formCreate(TObject*) { ++created; }
    void closeNow(TObject*)
    {
        // Read before Close, which hides the form; afterwards it would be false even if Run had
        // shown the form.
        shownWhileRunning = GetVisible();
        Close();
    }

    TTimer* closer;
    int created = 0;
    bool shownWhileRunning = false;
};

TEST(FmxApplication, RunShowsTheMainFormUntilItCloses)
{
    MainForm* main = nullptr;
    // CreateForm takes the pointer by reference, derives the class to create from its type and
    // stores the new form in it. The first form made this way becomes the main form.
    Application->CreateForm(main);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->created, 1);
    EXPECT_EQ(Application->GetMainForm(), main);
    EXPECT_EQ(main->GetOwner(), Application);

    Application->Run();  // returns once the timer has closed the form
    EXPECT_TRUE(main->shownWhileRunning);
    EXPECT_FALSE(main->GetVisible());
    EXPECT_TRUE(Application->Terminated());

    // The application owns the form, but it may be deleted earlier: it then leaves its owner, and
    // the application must forget it as its main form instead of keeping a dangling pointer.
    delete main;
    EXPECT_EQ(Application->GetMainForm(), nullptr);
}

} // namespace
