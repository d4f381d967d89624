#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

// Serves fixed pages by path on loopback, enough for a browser engine: one request per connection. Each server is
// an origin of its own (its own port), which is what the tests of other sites need.
class PageServer : public QObject
{
public:
    PageServer();

    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:PORT", without a trailing slash.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    void setPage(const QString& path, const QByteArray& html) { m_pages.insert(path, html); }

private:
    void accept();
    void answer(QTcpSocket* socket);

    QTcpServer m_server;
    QHash<QString, QByteArray> m_pages;
};
