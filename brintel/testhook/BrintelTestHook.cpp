/*
 * Serves text commands that inspect and operate a form from outside the process. When the
 * environment names a socket, createFromEnvironment opens a server and attaches a hook whose timer
 * calls poll. Poll lets the server hand over each waiting line, runCommand splits it into words
 * and acts on the form, and the returned text is the reply. Components are looked up by name and
 * type on each command, so nothing about them is kept between commands. All of it runs in the
 * timer's handler, so a command's effect on the form is complete before its reply is returned.
 */
#include "brintel/testhook/BrintelTestHook.h"
#include "platform/qtwidgets/FormFontTools.h"

#include "common/testhook/TestHookServer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPixmap>
#include <QWidget>

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace {

// The backslash is doubled as well, which keeps the text reversible: a line break becomes \n,
// while a backslash followed by the letter n becomes \\n. A '|' passes unchanged; dumpComponents
// treats it separately for list items.
std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

// Only the value is escaped. A value that is already escaped must be appended without this
// function, or its backslashes would be doubled.
void addLine(std::string& out, const std::string& name, const char* property, const std::string& value)
{
    out += name + "." + property + "=" + escaped(value) + "\n";
}

const char* flag(bool value)
{
    return value ? "1" : "0";
}

// Any run of white space separates words and there is no quoting, so an argument cannot hold a
// space: "grab my file.png" has three words and ends as an unknown command.
std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// A name match of another type does not end the search, so null means either no such name or no
// such type. The click command relies on this to try a button first and then a radio button.
template <class T>
T* findComponent(TCommonCustomForm* form, const std::string& name)
{
    for (int i = 0; i < form->ComponentCount(); ++i) {
        TComponent* component = form->Components(i);
        if (component->Name.toStdString() == name) {
            if (T* typed = dynamic_cast<T*>(component))
                return typed;
        }
    }
    return nullptr;
}

// "ctrl+shift+s": modifiers, then one letter, digit or a key named like "return".
bool parseKeys(const std::string& text, int& key, Qt::KeyboardModifiers& modifiers, QString& typed)
{
    // The loop only adds modifier bits, so both outputs start cleared. Parts may come in any
    // order, and a later key replaces an earlier one: "a+b" gives B.
    key = 0;
    modifiers = Qt::NoModifier;
    std::stringstream parts(text);
    std::string part;
    while (std::getline(parts, part, '+')) {
        for (char& c : part)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (part == "ctrl")
            modifiers |= Qt::ControlModifier;
        else if (part == "shift")
            modifiers |= Qt::ShiftModifier;
        else if (part == "alt")
            modifiers |= Qt::AltModifier;
        else if (part.size() == 1 && std::isalnum(static_cast<unsigned char>(part[0])))
            key = std::toupper(static_cast<unsigned char>(part[0]));  // Qt::Key_A.. and Key_0.. are ASCII
        else if (part == "return")
            key = Qt::Key_Return;
        else if (part == "escape")
            key = Qt::Key_Escape;
        else
            return false;
    }
    // Modifiers alone, such as "ctrl+shift", name no key.
    if (key == 0)
        return false;
    typed.clear();
    // Only printable keys carry text, and none does with Ctrl held. "s" types "s" and "shift+s"
    // types "S"; Return and Escape have Qt codes far above 0x80 and leave the text empty.
    if (key < 0x80 && !(modifiers & Qt::ControlModifier)) {
        const char c = static_cast<char>(modifiers & Qt::ShiftModifier ? key : std::tolower(key));
        typed = QString(QChar(c));
    }
    return true;
}

}  // namespace

BrintelTestHook* BrintelTestHook::createFromEnvironment(TCommonCustomForm* form)
{
    const char* path = std::getenv(kSocketVariable);
    if (!form || !path || !*path)
        return nullptr;
    // The server is opened before the hook exists, so a failed open leaves the form without any
    // hook or timer.
    std::unique_ptr<TestHookServer> server = TestHookServer::open("Brintel", kSocketVariable, path);
    return server ? new BrintelTestHook(form, std::move(server)) : nullptr;
}

BrintelTestHook::BrintelTestHook(TCommonCustomForm* form, std::unique_ptr<TestHookServer> server)
    : TComponent(form), m_form(form), m_server(std::move(server))
{
    m_timer = new TTimer(this);
    m_timer->SetInterval(kPollIntervalMs);
    // The handler is set before the timer is enabled.
    m_timer->OnTimer = TNotifyEvent(this, &BrintelTestHook::poll);
    m_timer->SetEnabled(true);
}

BrintelTestHook::~BrintelTestHook()
{
    // m_server is destroyed after this body, so the timer is stopped first and no tick can reach a
    // server that is gone.
    m_timer->SetEnabled(false);
}

void BrintelTestHook::poll(TObject*)
{
    const auto run = [this](const std::string& line) { return runCommand(m_form, line); };
    // Goes on while the server reports work, so a burst of commands is not spread over several 20
    // ms ticks.
    while (m_server->serveReady(run)) {
        if (!m_form->GetVisible())
            return;  // closed: the event loop ends, and this hook with it
    }
}

std::string BrintelTestHook::dumpComponents(TCommonCustomForm* form)
{
    std::string out;
    const std::string formName = form->Name.toStdString();
    addLine(out, formName, "title", form->GetCaption().toStdString());
    addLine(out, formName, "visible", flag(form->GetVisible()));
    for (int i = 0; i < form->ComponentCount(); ++i) {
        TComponent* component = form->Components(i);
        const std::string name = component->Name.toStdString();
        if (name.empty())
            continue;
        // Timers have no visible state, so they get this one line and skip the control properties.
        if (auto* timer = dynamic_cast<TTimer*>(component)) {
            addLine(out, name, "enabled", flag(timer->GetEnabled()));
            continue;
        }
        auto* control = dynamic_cast<TControl*>(component);
        if (!control)
            continue;
        addLine(out, name, "visible", flag(control->GetVisible()));
        addLine(out, name, "enabled", flag(control->GetEnabled()));
        // A control without a widget counts as fitting, since there is nothing to measure.
        addLine(out, name, "fits", flag(!control->Widget() || FormFontTools::showsWhole(control->Widget())));
        if (auto* radio = dynamic_cast<TRadioButton*>(control)) {
            addLine(out, name, "text", radio->GetText().toStdString());
            addLine(out, name, "checked", flag(radio->GetIsChecked()));
        } else if (auto* box = dynamic_cast<TComboBox*>(control)) {
            std::string items;
            for (int item = 0; item < box->Count(); ++item) {
                // The '|' is replaced after the general escaping, so that its own backslash is not
                // doubled: the item a|b\c becomes a\pb\\c, and each bare '|' left in the line
                // separates two items.
                std::string text = escaped(box->Items->Strings(item).toStdString());
                std::string safe;
                for (char c : text)
                    safe += c == '|' ? std::string("\\p") : std::string(1, c);
                items += (item ? "|" : "") + safe;
            }
            addLine(out, name, "count", std::to_string(box->Count()));
            // Appended directly because the items are already escaped; addLine would turn \p into
            // \\p.
            out += name + ".items=" + items + "\n";
            addLine(out, name, "current", std::to_string(box->GetItemIndex()));
            addLine(out, name, "text", box->Items->Strings(box->GetItemIndex()).toStdString());
        } else if (auto* text = dynamic_cast<TTextControl*>(control)) {
            addLine(out, name, "text", text->GetText().toStdString());
        }
    }
    return out;
}

// The word count is part of each match, so a known command with too few or too many arguments
// falls through to the unknown-command reply.
std::string BrintelTestHook::runCommand(TCommonCustomForm* form, const std::string& line)
{
    const std::vector<std::string> w = words(line);
    if (w.empty())
        return "ERR no command\n";
    const std::string& command = w[0];
    if (command == "dump" && w.size() == 1)
        return dumpComponents(form) + "OK\n";
    if (command == "select" && w.size() == 3) {
        auto* box = findComponent<TComboBox>(form, w[1]);
        if (!box)
            return "ERR no combo box " + w[1] + "\n";
        char* end = nullptr;
        const long index = std::strtol(w[2].c_str(), &end, 10);
        // The whole word must be a number, so "2x" is refused, and the range is checked on the
        // long before it is narrowed to int.
        if (!end || *end || index < 0 || index >= box->Count())
            return "ERR no item " + w[2] + "\n";
        box->UserSelect(static_cast<int>(index));
        return "OK\n";
    }
    if (command == "click" && w.size() == 2) {
        if (auto* button = findComponent<TButton>(form, w[1])) {
            button->UserClick();
            return "OK\n";
        }
        if (auto* radio = findComponent<TRadioButton>(form, w[1])) {
            radio->UserClick();
            return "OK\n";
        }
        return "ERR no button " + w[1] + "\n";
    }
    if (command == "key" && w.size() == 2) {
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        QString typed;
        if (!parseKeys(w[1], key, modifiers, typed))
            return "ERR bad keys " + w[1] + "\n";
        QWidget* window = form->Widget();
        if (!window)
            return "ERR no window\n";
        // The focused widget gets the key only if it belongs to this form's window; focus
        // elsewhere in the application must not draw the key away from the form.
        QWidget* target = QApplication::focusWidget() && QApplication::focusWidget()->window() == window
                              ? QApplication::focusWidget()
                              : window;
        // sendEvent delivers at once and takes no ownership, so the events can live on the stack
        // and their handlers have run before OK is returned.
        QKeyEvent press(QEvent::KeyPress, key, modifiers, typed);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, typed);
        QApplication::sendEvent(target, &release);
        return "OK\n";
    }
    if (command == "grab" && w.size() == 2) {
        QWidget* window = form->Widget();
        // The format is PNG whatever the file's extension. A missing window and a failed save give
        // the same reply.
        if (!window || !window->grab().save(QString::fromStdString(w[1]), "PNG"))
            return "ERR cannot write " + w[1] + "\n";
        return "OK\n";
    }
    if (command == "close" && w.size() == 1) {
        // The reply is still returned after the close; poll checks the form's visibility only once
        // the command has been served.
        form->Close();
        return "OK\n";
    }
    return "ERR unknown command: " + line + "\n";
}
