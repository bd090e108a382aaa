#include "vexmoor/testhook/VexmoorTestHook.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QSocketNotifier>
#include <QStringList>
#include <QWidget>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kMaxCommandLength = 4096;

QString escaped(QString text)
{
    text.replace("\\", "\\\\");
    text.replace("\n", "\\n");
    text.replace("\t", "\\t");
    return text;
}

void addLine(QString& out, const QString& object, const char* property, const QString& value)
{
    out += object + "." + property + "=" + escaped(value) + "\n";
}

// Reads one line from a client (at most kMaxCommandLength bytes, waiting at most 2 s).
bool readLine(int fd, std::string& line)
{
    timeval timeout{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char c = 0;
    while (line.size() < static_cast<std::size_t>(kMaxCommandLength)) {
        const ssize_t n = recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return !line.empty();
        if (c == '\n')
            return true;
        line += c;
    }
    return false;
}

void sendAll(int fd, const QByteArray& data)
{
    for (int done = 0; done < data.size();) {
        const ssize_t n = send(fd, data.constData() + done, static_cast<std::size_t>(data.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<int>(n);
    }
}

}  // namespace

VexmoorTestHook* VexmoorTestHook::createFromEnvironment(QWidget* window)
{
    const QByteArray path = qgetenv(kSocketVariable);
    if (path.isEmpty())
        return nullptr;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(path.size()) >= sizeof address.sun_path) {
        std::fprintf(stderr, "Vexmoor: %s is too long\n", kSocketVariable);
        return nullptr;
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    unlink(path.constData());
    const mode_t oldMask = umask(077);
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    umask(oldMask);
    if (!bound || listen(fd, 4) != 0) {
        std::fprintf(stderr, "Vexmoor: cannot serve %s: %s\n", path.constData(), std::strerror(errno));
        close(fd);
        return nullptr;
    }
    return new VexmoorTestHook(window, fd, QString::fromLocal8Bit(path));
}

VexmoorTestHook::VexmoorTestHook(QWidget* window, int listenFd, QString path)
    : QObject(window), m_window(window), m_listenFd(listenFd), m_path(std::move(path))
{
    m_notifier = new QSocketNotifier(m_listenFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &VexmoorTestHook::onConnection);
}

VexmoorTestHook::~VexmoorTestHook()
{
    delete m_notifier;
    close(m_listenFd);
    unlink(m_path.toLocal8Bit().constData());
}

void VexmoorTestHook::onConnection()
{
    const int client = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return;
    std::string line;
    const QString reply = readLine(client, line) ? runCommand(QString::fromStdString(line))
                                                 : QString("ERR no command\n");
    sendAll(client, reply.toUtf8());
    close(client);
}

QString VexmoorTestHook::dumpWidgets(const QWidget* window)
{
    QString out;
    addLine(out, window->objectName(), "title", window->windowTitle());
    addLine(out, window->objectName(), "visible", window->isVisible() ? "1" : "0");
    const QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (const QWidget* widget : widgets) {
        const QString name = widget->objectName();
        if (name.isEmpty() || name.startsWith("qt_"))
            continue;
        addLine(out, name, "visible", widget->isVisibleTo(window) ? "1" : "0");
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
