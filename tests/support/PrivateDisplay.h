#pragma once

#include <QProcess>
#include <QString>

// An X server of a test's own (Xvfb) for the programs it starts. Tests that type into windows with xdotool inject
// keys at the server; on the display the whole suite shares, a key meant for one test's window could land in the
// focused window of another test running at the same time.
class PrivateDisplay final
{
public:
    PrivateDisplay() = default;
    ~PrivateDisplay();

    Q_DISABLE_COPY_MOVE(PrivateDisplay)

    // Starts the server and waits until it accepts clients; ":N", or "" when it could not start.
    QString start();

private:
    QProcess m_server;
    QString m_name;
};
