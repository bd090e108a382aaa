// Forms and the application object.
//
// A program's entry hands its command line to FmxRun, which calls the program's own FMX entry
// (where it initialises the application, creates its forms and runs the event loop) and tears the
// application down afterwards:
//
//     int _FMXmain() { Application->Initialize(); Application->CreateForm(MainForm);
//                      Application->Run(); return 0; }
//     int main(int argc, char** argv) { return FmxRun(argc, argv, _FMXmain); }
#pragma once

#include "platform/fmx/Component.h"
#include "platform/fmx/Events.h"
#include "platform/fmx/UnicodeString.h"

#include <QPointer>
#include <QWidget>

#include <exception>
#include <memory>

class QApplication;

enum class TFormPosition {
    Designed,
    Default,
    DefaultPosOnly,
    DefaultSizeOnly,
    ScreenCenter,
    DesktopCenter,
    MainFormCenter,
    OwnerFormCenter,
};

// A top-level window. Its controls take it as their parent; they are owned by whoever the
// program names as their owner (usually the form), and the form deletes the ones it owns before
// its window goes.
//
// Keys: every key pressed while the window (or any control in it) has the focus reaches
// OnKeyDown first, with the virtual key code (vkA..vkZ, vk0..vk9, vkReturn, ...; 0 for keys
// without one), the character the key types (0 for none, as with Ctrl held) and the shift state.
// A handler that sets both the key and the character to 0 consumes the key.
//
// Closing (Close(), or the window's close button): OnCloseQuery decides; when it allows the
// close the window hides, and closing the application's main form ends the event loop.
class TCommonCustomForm : public TFmxObject {
public:
    explicit TCommonCustomForm(TComponent* owner);
    ~TCommonCustomForm() override;

    void SetCaption(const UnicodeString& caption);
    const UnicodeString& GetCaption() const { return m_caption; }
    void SetClientWidth(int width);
    void SetClientHeight(int height);
    int GetClientWidth() const { return m_clientWidth; }
    int GetClientHeight() const { return m_clientHeight; }
    // Where Show() places the window; ScreenCenter centres it on the primary screen.
    void SetPosition(TFormPosition position) { m_position = position; }
    TFormPosition GetPosition() const { return m_position; }

    void Show();
    void Hide();
    bool GetVisible() const;
    // Asks OnCloseQuery; when the close is allowed, hides the window (and ends the event loop
    // for the main form).
    void Close();
    // OnCloseQuery's answer (true without a handler).
    bool CloseQuery();

    // Raises OnCreate; TApplication::CreateForm calls it once the form is constructed.
    void DoCreate();
    // Raises OnKeyDown as a key press does.
    void KeyDown(unsigned short& key, wchar_t& keyChar, TShiftState shift);

    QWidget* Widget() const { return m_widget; }
    QWidget* ContainerWidget() const override { return m_widget; }

    TNotifyEvent OnCreate;
    TCloseQueryEvent OnCloseQuery;
    TKeyEvent OnKeyDown;

private:
    class Window;
    class KeyFilter;

    void place();

    QPointer<QWidget> m_widget;
    std::unique_ptr<KeyFilter> m_keyFilter;
    UnicodeString m_caption;
    int m_clientWidth = 640;
    int m_clientHeight = 480;
    TFormPosition m_position = TFormPosition::DefaultPosOnly;
};

class TForm : public TCommonCustomForm {
public:
    explicit TForm(TComponent* owner) : TCommonCustomForm(owner) {}
};

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    // The command line the Qt application is made with (before Initialize).
    static void SetCommandLine(int argc, char** argv);

    // Creates the Qt application (once).
    void Initialize();
    // Creates a form owned by the application into `reference` and raises its OnCreate; the
    // first form created is the main form.
    template <class T>
    void CreateForm(T*& reference)
    {
        Initialize();
        T* form = new T(this);
        reference = form;
        if (!m_mainForm)
            m_mainForm = form;
        form->DoCreate();
    }
    // Shows the main form and runs the event loop until Terminate.
    void Run();
    // Ends the event loop (also before it runs: Run then returns at once).
    void Terminate();
    bool Terminated() const { return m_terminated; }
    // Handles the pending events.
    void ProcessMessages();
    // The exception display: the message on standard error, and in a message box when the
    // window system is a real one.
    void ShowException(const std::exception& exception);

    TCommonCustomForm* GetMainForm() const { return m_mainForm; }

    // Deletes the forms and the Qt application (FmxRun does it before the program's exit).
    void Shutdown();

private:
    friend class TCommonCustomForm;
    void formDestroyed(TCommonCustomForm* form);

    QApplication* m_qtApplication = nullptr;
    bool m_ownsQtApplication = false;
    TCommonCustomForm* m_mainForm = nullptr;
    bool m_terminated = false;
};

// The program's application object.
extern TApplication* const Application;

// Runs the program's FMX entry with the command line, then shuts the application down; returns
// the entry's result.
int FmxRun(int argc, char** argv, int (*fmxMain)());
