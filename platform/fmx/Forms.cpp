/*
 * Runs forms and their application on Qt Widgets. FmxRun keeps the command line, calls the
 * program's main function and then shuts the application down; in between, the first form or Run
 * makes sure of a QApplication, and Run shows the main form and enters Qt's event loop. A form has
 * a window and an application-wide key filter: close requests lead to Close, key presses to
 * KeyDown, and both reach the form's event closures. Closing the main form ends the loop through
 * Terminate.
 */
#include "platform/fmx/Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// QApplication keeps references to the argument count and vector, so they are globals that outlast
// it; these defaults serve when SetCommandLine was not called.
int g_argc = 1;
char g_programName[] = "fmx";
char* g_defaultArgv[] = {g_programName, nullptr};
char** g_argv = g_defaultArgv;

// Qt's codes for letters and digits are the same upper-case ASCII values, so they pass unchanged;
// F3 becomes 0x70 + 2 = 0x72. Keys not in the table give 0.
unsigned short virtualKeyOf(int qtKey)
{
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return static_cast<unsigned short>(qtKey);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return static_cast<unsigned short>(vkF1 + (qtKey - Qt::Key_F1));
    switch (qtKey) {
    case Qt::Key_Backspace: return vkBack;
    case Qt::Key_Tab: return vkTab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return vkReturn;
    case Qt::Key_Shift: return vkShift;
    case Qt::Key_Control: return vkControl;
    case Qt::Key_Alt: return vkMenu;
    case Qt::Key_Escape: return vkEscape;
    case Qt::Key_Space: return vkSpace;
    case Qt::Key_PageUp: return vkPrior;
    case Qt::Key_PageDown: return vkNext;
    case Qt::Key_End: return vkEnd;
    case Qt::Key_Home: return vkHome;
    case Qt::Key_Left: return vkLeft;
    case Qt::Key_Up: return vkUp;
    case Qt::Key_Right: return vkRight;
    case Qt::Key_Down: return vkDown;
    case Qt::Key_Insert: return vkInsert;
    case Qt::Key_Delete: return vkDelete;
    default: return 0;
    }
}

TShiftState shiftStateOf(Qt::KeyboardModifiers modifiers)
{
    TShiftState shift;
    if (modifiers & Qt::ShiftModifier)
        shift << ssShift;
    if (modifiers & Qt::ControlModifier)
        shift << ssCtrl;
    if (modifiers & Qt::AltModifier)
        shift << ssAlt;
    if (modifiers & Qt::MetaModifier)
        shift << ssCommand;
    return shift;
}

// Chains the focus order of a container's children by their tab order, then of their children.
void applyTabOrder(QWidget* container)
{
    std::vector<QWidget*> ordered;
    for (QObject* child : container->children()) {
        QWidget* widget = qobject_cast<QWidget*>(child);
        if (!widget)
            continue;
        applyTabOrder(widget);
        // Only widgets given a tab order through SetTabOrder and reachable by Tab take part; the
        // rest are not chained here.
        if (widget->property("fmxTabOrder").isValid() && (widget->focusPolicy() & Qt::TabFocus))
            ordered.push_back(widget);
    }
    // Stable, so equal tab orders keep the order of the children list.
    std::stable_sort(ordered.begin(), ordered.end(), [](QWidget* a, QWidget* b) {
        return a->property("fmxTabOrder").toInt() < b->property("fmxTabOrder").toInt();
    });
    for (size_t i = 1; i < ordered.size(); ++i)
        QWidget::setTabOrder(ordered[i - 1], ordered[i]);
}

} // namespace

// The form's window: a close request goes through the form.
class TCommonCustomForm::Window : public QWidget {
public:
    explicit Window(TCommonCustomForm& form) : m_form(form) {}

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // Ignoring the event stops Qt from closing the window itself; Close then decides, and
        // hides it only if OnCloseQuery agrees.
        event->ignore();
        m_form.Close();
    }

private:
    TCommonCustomForm& m_form;
};

// Sees the key presses of every widget of the application and hands those that belong to the
// form's window to the form, once per press: a press that no widget takes travels up the parent
// chain and passes the filter again at each ancestor. Every new press comes after the release of
// the one before, which ends the tracking.
class TCommonCustomForm::KeyFilter : public QObject {
public:
    explicit KeyFilter(TCommonCustomForm& form) : m_form(form) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyRelease) {
            m_lastPress = nullptr;
            return false;
        }
        if (event->type() != QEvent::KeyPress)
            return false;
        QWidget* widget = qobject_cast<QWidget*>(watched);
        if (!widget)
            return false;
        // m_lastReceiver stays at the widget that first got the press, so every ancestor on the
        // way up is recognised, not just the next one.
        if (event == m_lastPress && m_lastReceiver && m_lastReceiver != widget && widget->isAncestorOf(m_lastReceiver))
            return false;  // the same press on its way up
        m_lastPress = event;
        m_lastReceiver = widget;
        // Each form installs its own filter on the whole application, so presses in other windows
        // are passed over.
        if (!m_form.Widget() || widget->window() != m_form.Widget())
            return false;
        auto* press = static_cast<QKeyEvent*>(event);
        unsigned short key = virtualKeyOf(press->key());
        wchar_t keyChar = 0;
        const QString text = press->text();
        // Ctrl with Alt still counts as typing, because AltGr arrives that way on Windows. Ctrl+S
        // gives key 0x53 and no character; Return gives key 0x0D and no character, since its text
        // lies below 0x20.
        const bool control = (press->modifiers() & Qt::ControlModifier) && !(press->modifiers() & Qt::AltModifier);
        if (!control && !text.isEmpty() && text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7F)
            keyChar = static_cast<wchar_t>(text.at(0).unicode());
        // Key and character go by reference: a handler that sets both to 0 keeps the press from
        // the widget.
        m_form.KeyDown(key, keyChar, shiftStateOf(press->modifiers()));
        return key == 0 && keyChar == 0;
    }

private:
    TCommonCustomForm& m_form;
    const QEvent* m_lastPress = nullptr;
    QPointer<QWidget> m_lastReceiver;
};

TCommonCustomForm::TCommonCustomForm(TComponent* owner) : TFmxObject(owner)
{
    // Qt allows no widget before a QApplication exists, so the form makes sure of one first.
    Application->Initialize();
    m_widget = new Window(*this);
    m_widget->resize(m_clientWidth, m_clientHeight);
    m_keyFilter = std::make_unique<KeyFilter>(*this);
    QCoreApplication::instance()->installEventFilter(m_keyFilter.get());
}

TCommonCustomForm::~TCommonCustomForm()
{
    // The filter goes first, so no key press reaches a form being taken apart.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(m_keyFilter.get());
    // The controls go before their window, so that none outlives the form's state.
    DestroyComponents();
    delete m_widget.data();
    Application->formDestroyed(this);
}

void TCommonCustomForm::SetCaption(const UnicodeString& caption)
{
    m_caption = caption;
    if (m_widget)
        m_widget->setWindowTitle(caption.toQString());
}

void TCommonCustomForm::SetClientWidth(int width)
{
    m_clientWidth = width;
    if (m_widget)
        m_widget->resize(m_clientWidth, m_clientHeight);
}

void TCommonCustomForm::SetClientHeight(int height)
{
    m_clientHeight = height;
    if (m_widget)
        m_widget->resize(m_clientWidth, m_clientHeight);
}

void TCommonCustomForm::place()
{
    if (!m_widget)
        return;
    m_widget->resize(m_clientWidth, m_clientHeight);
    if (m_position != TFormPosition::ScreenCenter && m_position != TFormPosition::DesktopCenter)
        return;
    // An 800 x 600 form on an available area of 1920 x 1040 at the origin goes to (560, 220).
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        m_widget->move(area.x() + (area.width() - m_clientWidth) / 2, area.y() + (area.height() - m_clientHeight) / 2);
    }
}

void TCommonCustomForm::Show()
{
    if (!m_widget)
        return;
    // A form already showing is not moved back to the centre. The tab order is chained here
    // because controls get their orders after the base form is constructed.
    if (!m_widget->isVisible()) {
        place();
        applyTabOrder(m_widget);
    }
    m_widget->show();
}

void TCommonCustomForm::Hide()
{
    if (m_widget)
        m_widget->hide();
}

bool TCommonCustomForm::GetVisible() const
{
    return m_widget && m_widget->isVisible();
}

bool TCommonCustomForm::CloseQuery()
{
    // Stays true when no handler is attached, since an empty closure does nothing.
    bool canClose = true;
    OnCloseQuery(this, canClose);
    return canClose;
}

void TCommonCustomForm::Close()
{
    if (!CloseQuery())
        return;
    // Closing only hides the form, which can be shown again; it is not deleted.
    Hide();
    if (Application->GetMainForm() == this)
        Application->Terminate();
}

void TCommonCustomForm::DoCreate()
{
    OnCreate(this);
}

void TCommonCustomForm::KeyDown(unsigned short& key, wchar_t& keyChar, TShiftState shift)
{
    OnKeyDown(this, key, keyChar, shift);
}

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication()
{
    // Exit handlers are running: Qt's own globals may be gone already, so a Qt application that
    // FmxRun did not shut down is left to the end of the process.
    m_qtApplication = nullptr;
    m_ownsQtApplication = false;
}

void TApplication::SetCommandLine(int argc, char** argv)
{
    // argv is kept, not copied, so it must stay valid as long as the QApplication.
    if (argc > 0 && argv) {
        g_argc = argc;
        g_argv = argv;
    }
}

void TApplication::Initialize()
{
    if (m_qtApplication)
        return;
    // A QApplication made elsewhere is used but not owned, so Shutdown leaves it alive.
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        m_qtApplication = existing;
        m_ownsQtApplication = false;
    } else {
        m_qtApplication = new QApplication(g_argc, g_argv);
        m_ownsQtApplication = true;
    }
    // The application ends when its main form closes, not when its last window hides.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TApplication::Run()
{
    Initialize();
    if (m_terminated)
        return;
    if (m_mainForm)
        m_mainForm->Show();
    // Tested again because showing the form can run handlers that call Terminate, and quit has no
    // effect before exec has started the loop.
    if (!m_terminated)
        QApplication::exec();
}

void TApplication::Terminate()
{
    m_terminated = true;
    if (m_qtApplication)
        QCoreApplication::quit();
}

void TApplication::ProcessMessages()
{
    if (m_qtApplication)
        QCoreApplication::processEvents();
}

void TApplication::ShowException(const std::exception& exception)
{
    // Written and flushed first, so the message is out even when no box follows. On the two
    // platforms named below nobody could dismiss a modal box.
    std::fprintf(stderr, "%s\n", exception.what());
    std::fflush(stderr);
    if (!m_qtApplication)
        return;
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    QMessageBox::critical(nullptr, QString(), QString::fromLocal8Bit(exception.what()));
}

void TApplication::Shutdown()
{
    // The forms' widgets must be deleted while the QApplication still exists, so the components go
    // first.
    DestroyComponents();
    m_mainForm = nullptr;
    if (m_ownsQtApplication)
        delete m_qtApplication;
    m_qtApplication = nullptr;
    m_ownsQtApplication = false;
}

void TApplication::formDestroyed(TCommonCustomForm* form)
{
    // Run and Close use m_mainForm, so it must not point at a deleted form.
    if (m_mainForm == form)
        m_mainForm = nullptr;
}

namespace {
TApplication g_application;
}

TApplication* const Application = &g_application;

int FmxRun(int argc, char** argv, int (*fmxMain)())
{
    // Set before fmxMain, since creating the first form may already build the QApplication from
    // it. A null fmxMain gives 0.
    TApplication::SetCommandLine(argc, argv);
    const int result = fmxMain ? fmxMain() : 0;
    Application->Shutdown();
    return result;
}
