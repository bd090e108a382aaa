// A control socket for end-to-end tests, enabled only when the environment names it
// (VEXMOOR_TEST_SOCKET=<path>). It answers one command per connection, on the user-interface
// thread, with "OK" or "ERR <reason>" lines:
//   dump                    every named widget's state, one "<object>.<property>=<value>" line
//                           each (texts escaped: \\ \n \t), then "OK"; "<object>.fits" tells
//                           whether the widget shows its text whole at its font
//   select <combo> <index>  makes an item of a combo box current, as the user does
//   click <button>          clicks a button, as the user does
//   grab <file.png>         saves a picture of the window
//   close                   closes the window (the program then exits)
// The socket is created with mode 0600 and removed when the hook goes; a client is never waited
// for.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;
class QTimer;
class QWidget;
class TestHookServer;

class VexmoorTestHook : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kSocketVariable = "VEXMOOR_TEST_SOCKET";

    // A hook on `window` when the environment names a socket that can be served; null otherwise
    // (the reason goes to standard error).
    static VexmoorTestHook* createFromEnvironment(QWidget* window);
    ~VexmoorTestHook() override;

    // The dump text of a window (also used by the unit tests).
    static QString dumpWidgets(const QWidget* window);
    // Runs one command line; the reply ends with "OK\n" or is "ERR ...\n".
    QString runCommand(const QString& line);

private slots:
    // Answers every client whose command is in; never waits for one.
    void serve();

private:
    static constexpr int kPendingPollMs = 20;

    VexmoorTestHook(QWidget* window, std::unique_ptr<TestHookServer> server);

    QWidget* m_window;
    std::unique_ptr<TestHookServer> m_server;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_pendingTimer = nullptr;
};
