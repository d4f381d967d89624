/*
 * Runs an Xvfb server on a display number it picks itself and learns that number from the line
 * Xvfb writes on standard output. The destructor stops the server, first with terminate and then
 * with kill if it lingers past five seconds.
 */
#include "PrivateDisplay.h"

PrivateDisplay::~PrivateDisplay()
{
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
}

QString PrivateDisplay::start()
{
    // A second call returns the same display rather than starting another server.
    if (!m_name.isEmpty())
        return m_name;
    // The server picks a free display and writes its number once it is ready for clients.
    m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                            QStringLiteral("0"), QStringLiteral("1920x1080x24"),
                                            QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_server.waitForStarted(30000))
        return QString();
    QByteArray output;
    while (!output.contains('\n')) {
        if (!m_server.waitForReadyRead(60000))
            return QString();
        output += m_server.readAllStandardOutput();
    }
    bool ok = false;
    // Output "99\n" becomes ":99"; output that is not a number leaves m_name empty, so "" is
    // returned.
    const int number = output.trimmed().toInt(&ok);
    if (ok)
        m_name = QLatin1Char(':') + QString::number(number);
    return m_name;
}
