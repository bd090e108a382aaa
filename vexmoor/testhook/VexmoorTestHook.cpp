/*
 * Turns text lines that arrive on a socket into actions on a window's widgets and sends back a
 * text reply. A notifier on the listening descriptor starts serve(), which hands each received
 * line to runCommand(); that looks widgets up by object name and leaves the state listing to
 * dumpWidgets(). A short timer calls serve() again while a client has connected but not finished
 * its line. The hook is a child of the window it drives, so it goes with that window.
 */
#include "vexmoor/testhook/VexmoorTestHook.h"
#include "platform/qtwidgets/FormFontTools.h"

#include "common/testhook/TestHookServer.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace {

QString escaped(QString text)
{
    // Backslashes go first: done last, this step would double the backslash just written for a
    // newline, and \n would read back as a backslash and an n.
    text.replace("\\", "\\\\");
    text.replace("\n", "\\n");
    text.replace("\t", "\\t");
    return text;
}

void addLine(QString& out, const QString& object, const char* property, const QString& value)
{
    out += object + "." + property + "=" + escaped(value) + "\n";
}

}  // namespace

VexmoorTestHook* VexmoorTestHook::createFromEnvironment(QWidget* window)
{
    const QByteArray path = qgetenv(kSocketVariable);
    // Empty covers both an unset variable and one set to nothing.
    if (path.isEmpty())
        return nullptr;
    std::unique_ptr<TestHookServer> server = TestHookServer::open("Vexmoor", kSocketVariable, path.toStdString());
    return server ? new VexmoorTestHook(window, std::move(server)) : nullptr;
}

VexmoorTestHook::VexmoorTestHook(QWidget* window, std::unique_ptr<TestHookServer> server)
    : QObject(window), m_window(window), m_server(std::move(server))
{
    m_notifier = new QSocketNotifier(m_server->listenFd(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &VexmoorTestHook::serve);
    // Clients still sending their line are read again shortly.
    m_pendingTimer = new QTimer(this);
    // Single shot, so polling stops by itself: only serve() starts it again, and only while a
    // client is pending.
    m_pendingTimer->setSingleShot(true);
    m_pendingTimer->setInterval(kPendingPollMs);
    connect(m_pendingTimer, &QTimer::timeout, this, &VexmoorTestHook::serve);
}

VexmoorTestHook::~VexmoorTestHook()
{
    // Child objects are deleted by the QObject base, after m_server is gone. Deleting the notifier
    // here keeps it from watching a descriptor that its server no longer holds.
    delete m_notifier;
}

void VexmoorTestHook::serve()
{
    const auto run = [this](const std::string& line) {
        return runCommand(QString::fromStdString(line)).toUtf8().toStdString();
    };
    while (m_server->serveReady(run)) {
    }
    // The notifier watches just the listening descriptor, so the rest of a line from a connected
    // client would not wake it.
    if (m_server->hasPendingClients())
        m_pendingTimer->start();
}

QString VexmoorTestHook::dumpWidgets(const QWidget* window)
{
    QString out;
    addLine(out, window->objectName(), "title", window->windowTitle());
    addLine(out, window->objectName(), "visible", window->isVisible() ? "1" : "0");
    const QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (const QWidget* widget : widgets) {
        const QString name = widget->objectName();
        // Unnamed widgets cannot be addressed by a command, and the qt_ prefix marks Qt's own
        // inner widgets.
        if (name.isEmpty() || name.startsWith("qt_"))
            continue;
        // Visibility relative to the window: a widget not hidden itself counts as visible even
        // while the window is not shown.
        addLine(out, name, "visible", widget->isVisibleTo(window) ? "1" : "0");
        addLine(out, name, "fits", FormFontTools::showsWhole(widget) ? "1" : "0");
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            addLine(out, name, "text", label->text());
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            addLine(out, name, "text", button->text());
            addLine(out, name, "checked", button->isChecked() ? "1" : "0");
        } else if (const auto* box = qobject_cast<const QComboBox*>(widget)) {
            QStringList items;
            for (int i = 0; i < box->count(); ++i)
                items << escaped(box->itemText(i)).replace("|", "\\p");
            addLine(out, name, "count", QString::number(box->count()));
            // Written without addLine(), which would escape the items a second time. Items "A|B"
            // and "C" give A\pB|C, so a bare bar always separates two items.
            out += name + ".items=" + items.join("|") + "\n";
            addLine(out, name, "current", QString::number(box->currentIndex()));
            addLine(out, name, "text", box->currentText());
        } else if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
            addLine(out, name, "text", group->title());
        }
    }
    return out;
}

QString VexmoorTestHook::runCommand(const QString& line)
{
    // Runs of spaces count as one, and there is no quoting: an object name or file path containing
    // a space falls through to the unknown command reply.
    const QStringList words = line.trimmed().split(' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return "ERR no command\n";
    const QString& command = words[0];
    if (command == "dump" && words.size() == 1)
        return dumpWidgets(m_window) + "OK\n";
    if (command == "select" && words.size() == 3) {
        auto* box = m_window->findChild<QComboBox*>(words[1]);
        bool ok = false;
        const int index = words[2].toInt(&ok);
        if (!box)
            return "ERR no combo box " + words[1] + "\n";
        // toInt() gives 0 for text that is no number, so without ok "select box abc" would pick
        // the first item.
        if (!ok || index < 0 || index >= box->count())
            return "ERR no item " + words[2] + "\n";
        box->setCurrentIndex(index);
        return "OK\n";
    }
    if (command == "click" && words.size() == 2) {
        auto* button = m_window->findChild<QAbstractButton*>(words[1]);
        if (!button)
            return "ERR no button " + words[1] + "\n";
        button->click();
        return "OK\n";
    }
    if (command == "grab" && words.size() == 2) {
        if (!m_window->grab().save(words[1], "PNG"))
            return "ERR cannot write " + words[1] + "\n";
        return "OK\n";
    }
    if (command == "close" && words.size() == 1) {
        m_window->close();
        return "OK\n";
    }
    return "ERR unknown command: " + line.trimmed() + "\n";
}
